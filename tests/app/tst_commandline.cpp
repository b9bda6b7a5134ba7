// The command line of the station program: its options, its exit codes and unattended runs.

#include "SimulatedRun.h"
#include "app/CommandLine.h"
#include "ui/toolkit/Waiting.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

constexpr double Patience = 30.0;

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

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;

    QString path(const QString& name) const { return m_directory->filePath(name); }
    SimulatedSensor& addSensor(SensorConfig config = {});
    // A configuration of TCP sensors on the simulated sensors, in the given record mode.
    QString writeConfiguration(RecordMode mode, int count);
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
    const QString config = writeConfiguration(Counted, 3);
    QProcess process;
    const int code = runProgram(
        process, {QStringLiteral("--program-dir"), m_directory->path(), QStringLiteral("--config"),
                  config, QStringLiteral("--start"), QStringLiteral("--quit-when-done")});
    QCOMPARE(code, 0);
    for (int n : {1, 2})
        QCOMPARE(dataRowsOf(path(QStringLiteral("data/_Line %1.dat").arg(n))).size(), 3);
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
