// The command line of the station program: its options, its exit codes, unattended runs and the
// graceful stop on a termination signal.

#include "SimulatedSensor.h"
#include "app/CommandLine.h"
#include "ui/toolkit/Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

constexpr double Patience = 30.0;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int rowCount(const QString& path) {
    const QByteArray text = readFile(path);
    const qsizetype captions = text.indexOf("Date\tTime\t");
    return captions < 0 ? 0 : int(text.mid(captions).count("\r\n")) - 1;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void argumentsAreChecked_data();
    void argumentsAreChecked();
    void unwritableProgramDirectoryFallsBackToTheUser();
    void unattendedCountedRunLeavesItsDataFiles();
    void unattendedRunThatCannotStartExitsWithOne();
    void terminationSignalEndsAStreamingRunCleanly();

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;

    QString path(const QString& name) const { return m_directory->filePath(name); }
    SimulatedSensor& addSensor(SensorConfig config = {});
    // A configuration of TCP sensors on the simulated sensors, in the given record mode.
    QString writeConfiguration(int mode, int count);
    // Runs the program to its end while the simulated sensors answer; returns its exit code.
    int runProgram(QProcess& process, const QStringList& arguments);
};

void CommandLineTest::init() {
    m_sensors.clear();
    m_directory = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
}

SimulatedSensor& CommandLineTest::addSensor(SensorConfig config) {
    config.identification = QStringLiteral("SIM %1").arg(m_sensors.size() + 1);
    m_sensors.push_back(std::make_unique<SimulatedSensor>(config));
    QString error;
    if (!m_sensors.back()->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return *m_sensors.back();
}

QString CommandLineTest::writeConfiguration(int mode, int count) {
    QByteArray text;
    for (std::size_t i = 0; i < m_sensors.size(); ++i)
        text += QStringLiteral("[Sensor %1]\r\nSensorname = \"Line %1\"\r\nSensor Enable = 1\r\n"
                               "Communication Protocol = 1\r\nIP Address = \"127.0.0.1\"\r\n"
                               "Port Number = \"%2\"\r\ndelta C Tolerance = 10\r\n")
                    .arg(i + 1)
                    .arg(m_sensors[i]->tcpPort())
                    .toUtf8();
    text +=
        QStringLiteral("[Output File Configuration]\r\nSave data to file = 1\r\n"
                       "Output Directory = \"%1\"\r\nFilename Automatically = 1\r\n"
                       "Save DATA14 to file = 1\r\n"
                       "[Record Mode Configuration]\r\nSelect data recording mode = %2\r\n"
                       "Select record time interval = 0\r\nSelect values to be recorded = %3\r\n")
            .arg(path(QStringLiteral("data")))
            .arg(mode)
            .arg(count)
            .toUtf8();
    QFile file(path(QStringLiteral("run.cfg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write the configuration");
    return file.fileName();
}

int CommandLineTest::runProgram(QProcess& process, const QStringList& arguments) {
    process.setProgram(QStringLiteral(TINTAVO5_MONITOR));
    process.setArguments(arguments);
    process.start();
    if (!ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                       ui::Deadline::in(Patience)))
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

void CommandLineTest::unwritableProgramDirectoryFallsBackToTheUser() {
    // A directory the station cannot write to, whoever runs the test.
    const QString unusable = m_directory->filePath(QStringLiteral("not-there"));
    const QString fallback = app::defaultProgramDirectory(unusable);
    QCOMPARE(fallback, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    const QString help =
        app::parseCommandLine({QStringLiteral("x"), QStringLiteral("--help")}, unusable)
            .standardOutput;
    QVERIFY2(help.contains(fallback) && help.contains(QStringLiteral("cannot be written")),
             qPrintable(help));
    QCOMPARE(app::defaultProgramDirectory(m_directory->path()), m_directory->path());
}

void CommandLineTest::unattendedCountedRunLeavesItsDataFiles() {
    addSensor();
    addSensor();
    const QString config = writeConfiguration(0, 3);
    QProcess process;
    const int code = runProgram(
        process, {QStringLiteral("--program-dir"), m_directory->path(), QStringLiteral("--config"),
                  config, QStringLiteral("--start"), QStringLiteral("--quit-when-done")});
    QCOMPARE(code, 0);
    for (int n : {1, 2})
        QCOMPARE(rowCount(path(QStringLiteral("data/_Line %1.dat").arg(n))), 3);
}

void CommandLineTest::unattendedRunThatCannotStartExitsWithOne() {
    SensorConfig silent;
    silent.faults.silent = true;
    addSensor(silent);
    const QString config = writeConfiguration(0, 3);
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

void CommandLineTest::terminationSignalEndsAStreamingRunCleanly() {
    SensorConfig fast;
    fast.rateHz = 100;
    SimulatedSensor& sensor = addSensor(fast);
    const QString config = writeConfiguration(2, 0);
    const QString data = path(QStringLiteral("data/_Line 1.dat"));
    QProcess process;
    process.setProgram(QStringLiteral(TINTAVO5_MONITOR));
    process.setArguments({QStringLiteral("--program-dir"), m_directory->path(),
                          QStringLiteral("--config"), config, QStringLiteral("--start")});
    process.start();
    QVERIFY(ui::waitUntil([&] { return rowCount(data) >= 20; }, ui::Deadline::in(Patience)));
    QVERIFY(sensor.engine().continuousOutput());
    process.terminate(); // SIGTERM
    QVERIFY(ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                          ui::Deadline::in(Patience)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The stop order came before the link closed, and every row is complete.
    QVERIFY(ui::waitUntil([&] { return !sensor.hasClient(); }, ui::Deadline::in(Patience)));
    QVERIFY(!sensor.engine().continuousOutput());
    QVERIFY(readFile(data).endsWith("\t\r\n"));
}

QTEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
