// The command line of the station program: its options, its exit codes and unattended runs.

#include "SimulatedRun.h"
#include "app/CommandLine.h"
#include "ui/toolkit/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void argumentsAreChecked_data();
    void argumentsAreChecked();
    void stationDirectoriesDependOnTheInstallationAlone();
    void readOnlyInstallationSharesItsStationDirectory();
    void unattendedCountedRunLeavesItsDataFiles();
    void unattendedRunThatCannotStartExitsWithOne();

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;

    QString path(const QString& name) const { return m_directory->filePath(name); }
    SimulatedSensor& addSensor(SensorConfig config = {});
    // A configuration of TCP sensors on the simulated sensors, in the given record mode.
    QString writeConfiguration(RecordMode mode, int count);
    // Runs the program to its end while the simulated sensors answer; returns its exit code.
    int runProgram(QProcess& process, const QStringList& arguments,
                   const QString& program = QStringLiteral(TINTAVO5_MONITOR));
};

void CommandLineTest::init() {
    m_sensors.clear();
    m_directory = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
}

SimulatedSensor& CommandLineTest::addSensor(SensorConfig config) {
    config.identification = QStringLiteral("SIM %1").arg(m_sensors.size() + 1);
    m_sensors.push_back(startSensor(std::move(config)));
    return *m_sensors.back();
}

QString CommandLineTest::writeConfiguration(RecordMode mode, int count) {
    QList<quint16> ports;
    for (const auto& sensor : m_sensors)
        ports << sensor->tcpPort();
    return writeRunConfiguration(path(QStringLiteral("run.cfg")), ports,
                                 path(QStringLiteral("data")), mode, 0, count);
}

int CommandLineTest::runProgram(QProcess& process, const QStringList& arguments,
                                const QString& program) {
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                       ui::Deadline::in(3 * Patience)))
        process.kill();
    process.waitForFinished();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void CommandLineTest::argumentsAreChecked_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("saying");
    QTest::newRow("nothing") << QStringList{} << true << 0 << "";
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << "--program-dir <dir>";
    QTest::newRow("version") << QStringList{"--version"} << false << 0 << "tintavo5-monitor 1.";
    QTest::newRow("unknown option") << QStringList{"--fast"} << false << 2 << "Unknown option";
    QTest::newRow("stray argument") << QStringList{"run.cfg"} << false << 2 << "unexpected";
    QTest::newRow("missing configuration")
        << QStringList{"--config", "/no/such.cfg"} << false << 2 << "does not exist";
    QTest::newRow("configuration is a directory")
        << QStringList{"--config", "/"} << false << 2 << "cannot read";
    QTest::newRow("missing program directory")
        << QStringList{"--program-dir", "/no/such/dir"} << false << 2 << "does not exist";
    QTest::newRow("quit without start")
        << QStringList{"--quit-when-done"} << false << 2 << "need --start";
    QTest::newRow("start and quit")
        << QStringList{"--start", "--quit-when-done"} << true << 0 << "";
    QTest::newRow("help says how to watch what is published")
        << QStringList{"--help"} << false << 0 << "mosquitto_sub -v -t 'tintavo5/#'";
    QTest::newRow("help says what exit code 3 means")
        << QStringList{"--help"} << false << 0 << "Exit code 3: a run lost rows";
    QTest::newRow("broker") << QStringList{"--mqtt", "mqtt://127.0.0.1:1883"} << true << 0 << "";
    QTest::newRow("broker without its address") << QStringList{"--mqtt"} << false << 2 << "mqtt";
    QTest::newRow("review") << QStringList{"--review", "a.dat", "b.dat", "--screenshot", "r.png"}
                            << true << 0 << "";
    QTest::newRow("review without files")
        << QStringList{"--review"} << false << 2 << "--review needs at least one data file";
    QTest::newRow("screenshot without review")
        << QStringList{"--screenshot", "r.png"} << false << 2 << "--screenshot needs --review";
    QTest::newRow("review and start")
        << QStringList{"--review", "a.dat", "--start"} << false << 2 << "opens no station";
}

void CommandLineTest::argumentsAreChecked() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, run);
    QFETCH(int, exitCode);
    QFETCH(QString, saying);
    const app::CommandLine result = app::parseCommandLine(
        QStringList{QStringLiteral("tintavo5-monitor")} + arguments, m_directory->path());
    QCOMPARE(result.run, run);
    if (run)
        return;
    QCOMPARE(result.exitCode, exitCode);
    const QString said = exitCode == 0 ? result.standardOutput : result.standardError;
    QVERIFY2(said.contains(saying), qPrintable(said));
}

namespace {

// Makes a directory readable but not writable (for an account other than root) while it lives.
class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(const QString& directory)
        : m_directory(directory), m_before(QFile::permissions(directory)) {
        QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    ~ReadOnlyDirectory() { QFile::setPermissions(m_directory, m_before); }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

private:
    QString m_directory;
    QFileDevice::Permissions m_before;
};

// The environment of another account of the machine: its own home and configuration directory.
QProcessEnvironment accountEnvironment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    return environment;
}

} // namespace

void CommandLineTest::stationDirectoriesDependOnTheInstallationAlone() {
    const QString program = path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(program));
    const QString station = app::installedStationDirectory(program);
    QVERIFY(station.startsWith(m_directory->path())); // found from the program's directory

    // Where the program was built or copied, its own directory holds everything.
    app::StationDirectories directories = app::defaultStationDirectories(program);
    QCOMPARE(directories.program, program);
    QCOMPARE(directories.settings, program);

    // Installed: the station directory holds the files, the settings lie beside the program,
    // whether or not the program's directory can be written.
    QVERIFY(QDir().mkpath(station));
    for (bool writable : {true, false}) {
        std::optional<ReadOnlyDirectory> guard;
        if (!writable)
            guard.emplace(program);
        directories = app::defaultStationDirectories(program);
        QCOMPARE(directories.program, station);
        QCOMPARE(directories.settings, program);
        const app::CommandLine run =
            app::parseCommandLine({QStringLiteral("tintavo5-monitor")}, program);
        QVERIFY(run.run);
        QCOMPARE(run.options.programDirectory, station);
        QCOMPARE(run.options.settingsDirectory, program);
    }
    const QString help =
        app::parseCommandLine({QStringLiteral("x"), QStringLiteral("--help")}, program)
            .standardOutput;
    for (const QString& saying : {station, program + QStringLiteral("/Tintavo5Station.ini"),
                                  QStringLiteral("every account of this machine")})
        QVERIFY2(help.contains(saying), qPrintable(help));
}

void CommandLineTest::readOnlyInstallationSharesItsStationDirectory() {
    const QString prefix = path(QStringLiteral("prefix"));
    QProcess install;
    install.start(QStringLiteral(TINTAVO5_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(TINTAVO5_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    const QString bin = prefix + QStringLiteral("/bin");
    const QString station = app::installedStationDirectory(bin);
    QVERIFY(QFileInfo(station).isDir());
    QVERIFY(QFile::permissions(station) & QFileDevice::WriteGroup); // for the operators' group

    // The administrator's settings beside the program map COM7 to a simulated serial sensor; the
    // station's start-up file takes three records from it.
    SensorConfig serial;
    serial.transport = SensorConfig::Transport::Pty;
    serial.baud = 0;
    const SimulatedSensor& sensor = addSensor(serial);
    QFile settings(bin + QStringLiteral("/Tintavo5Station.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[SerialPorts]\nCOM7=" + sensor.ptyPath().toLocal8Bit() + "\n");
    settings.close();
    QFile startup(station + QStringLiteral("/StartupFile.cfg"));
    QVERIFY(startup.open(QIODevice::WriteOnly));
    startup.write(QStringLiteral("[Sensor 1]\r\nSensorname = \"Line 1\"\r\nSensor Enable = 1\r\n"
                                 "Communication Protocol = 0\r\nCommunication Port = 7\r\n"
                                 "[Output File Configuration]\r\nSave data to file = 1\r\n"
                                 "Output Directory = \"%1\"\r\nFilename Automatically = 1\r\n"
                                 "Save DATA14 to file = 1\r\n[Record Mode Configuration]\r\n"
                                 "Select record time interval = 0\r\n"
                                 "Select values to be recorded = 3\r\n")
                      .arg(path(QStringLiteral("data")))
                      .toUtf8());
    startup.close();

    // Nobody writes beside the program; root, whom permissions do not stop, must not either.
    const ReadOnlyDirectory guard(bin);
    const QStringList installed = QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString data = path(QStringLiteral("data/_Line 1.dat"));
    for (const QString& account : {QStringLiteral("operator-a"), QStringLiteral("operator-b")}) {
        QFile::remove(data);
        QProcess process;
        process.setProcessEnvironment(accountEnvironment(path(account)));
        const int code =
            runProgram(process, {QStringLiteral("--start"), QStringLiteral("--quit-when-done")},
                       bin + QStringLiteral("/tintavo5-monitor"));
        QVERIFY2(code == 0, process.readAllStandardError().constData());
        QCOMPARE(dataRowsOf(data).size(), 3);
        QVERIFY(!QFileInfo::exists(path(account)));
    }
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), installed);
}

void CommandLineTest::unattendedCountedRunLeavesItsDataFiles() {
    addSensor();
    addSensor();
    const QString config = writeConfiguration(Counted, 3);
    // A test of the control charts the station does not know is told at start-up; the run goes on.
    QFile settings(path(QStringLiteral("Tintavo5Station.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Quality]\r\nRules=nelson1,wobble\r\n");
    settings.close();
    QProcess process;
    const int code = runProgram(
        process, {QStringLiteral("--program-dir"), m_directory->path(), QStringLiteral("--config"),
                  config, QStringLiteral("--start"), QStringLiteral("--quit-when-done")});
    QCOMPARE(code, 0);
    for (int n : {1, 2})
        QCOMPARE(dataRowsOf(path(QStringLiteral("data/_Line %1.dat").arg(n))).size(), 3);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("[Quality] Rules: unknown rule \"wobble\"")),
             qPrintable(errors));
}

void CommandLineTest::unattendedRunThatCannotStartExitsWithOne() {
    SensorConfig silent;
    silent.faults.silent = true;
    addSensor(silent);
    const QString config = writeConfiguration(Counted, 3);
    QProcess process;
    const int code = runProgram(
        process, {QStringLiteral("--program-dir"), m_directory->path(), QStringLiteral("--config"),
                  config, QStringLiteral("--start"), QStringLiteral("--quit-when-done")});
    QCOMPARE(code, 1);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("Can not establish connection to Sensor:")),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("the run did not start: Recording aborted.")),
             qPrintable(errors));
}

QTEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
