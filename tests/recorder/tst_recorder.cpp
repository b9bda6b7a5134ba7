// The recorder program against simulated sensors: what --check and a refused start say, runs over
// TCP and a pseudo-terminal ended by SIGTERM, and its data files byte for byte against the
// station's for the same measurements.

#include "FileBytes.h"
#include "MeasurementRows.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "ProgramProcess.h"
#include "SerialPortMapping.h"
#include "SimulatedSensor.h"
#include "SmallFileSystem.h"
#include "TestPatience.h"
#include "configuration/ConfigurationData.h"
#include "model/StationModel.h"
#include "recorder/Recorder.h"
#include "station/BaudRates.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

// The QTRY macros take whole milliseconds, and Patience is scaled by 1000 to give them. Waits that
// depend on a running program producing rows use three times this value, since start-up and
// connecting come on top.
constexpr int PatienceMs = int(Patience * 1000);
using station::BaudRate;
// Written into the configuration and into the serial port mapping alike, so that the number leads
// to the pseudo-terminal. One test expects the text "(COM12)" in the recorder's output and has to
// change along with it.
constexpr int PtyComPort = 12;
// Both programs write their rows at this frozen wall-clock time, so that whole files compare.
const QString FrozenTime = QStringLiteral("2026-03-07 14:05:09");

// One departure each from a valid configuration with a single sensor; None is the valid case
// itself. Most are applied in the test's switch before the configuration is written. ManualNaming
// and UnknownRecordMode take effect at or after the writing, so their switch cases are empty.
enum class Variation {
    None,
    UnansweredParameter,
    AnsweredParameter,
    ExistingDataFile,
    SharedAddress,
    UnknownRecorderKey,
    BadQos,
    UnknownRule,
    NoSensor,
    MissingOutputDirectory,
    ManualNaming,
    UnknownRecordMode,
};

// A station directory with its settings, a configuration and the data directory.
class Line {
public:
    // Members are initialised before this body runs, so the temporary directory already exists
    // when the data directory is made inside it.
    Line() { QVERIFY(QDir().mkpath(dataDirectory())); }

    QString path(const QString& name) const { return m_directory.filePath(name); }
    QString directory() const { return m_directory.path(); }
    QString dataDirectory() const { return path(QStringLiteral("data")); }
    // Built from the name at each call, so setName has to come before writeConfiguration and
    // before the arguments of a program are put together.
    QString configurationFile() const { return path(m_name + QStringLiteral(".cfg")); }
    void setName(const QString& name) { m_name = name; }
    // The name that automatic naming is expected to give: it joins the sensor name from addSensor
    // and the extension from writeConfiguration, so sensor 2 gives data/_Line 2.dat. A change in
    // one of the three places needs the others changed as well.
    QString dataFile(int n) const {
        return dataDirectory() + QStringLiteral("/_Line %1.dat").arg(n);
    }
    // The temporary QSettings writes its file when it is destroyed at the end of the statement, so
    // the value is on disk before a program starts. The part of the key before the slash becomes
    // the section: Recorder/Parameter6 is Parameter6 below [Recorder].
    void setting(const QString& key, const QString& value) const {
        QSettings(model::StationSettings::filePath(directory()), QSettings::IniFormat)
            .setValue(key, value);
    }

    // Sensor n on TCP, or on the pseudo-terminal of COM12.
    void addSensor(int n, const SimulatedSensor& sensor) {
        // Sensors are numbered from 1 and stored from 0, so sensor 2 is element 1.
        station::SensorConfiguration& settings = configuration.sensors.at(n - 1);
        settings.enable = true;
        settings.sensorName = QStringLiteral("Line %1").arg(n);
        settings.deltaCTolerance = 10;
        // An empty pseudo-terminal path is what marks a TCP sensor here. The sensor has to be
        // running already, because its actual port or path goes into the settings; startSensor
        // returns it in that state.
        if (sensor.ptyPath().isEmpty()) {
            settings.link.linkKind = station::LinkKind::Tcp;
            settings.link.serverName = QStringLiteral("127.0.0.1");
            settings.link.portNumber = QString::number(sensor.tcpPort());
            return;
        }
        settings.link.linkKind = station::LinkKind::Rs232;
        // The port number is a constant, so a Line has room for one pseudo-terminal sensor: a
        // second would be configured on the same COM port.
        settings.link.comPort = PtyComPort;
        // Has to be the rate that startSensor gives a pseudo-terminal sensor.
        settings.link.baudRate = BaudRate::Baud115200;
        mapSerialPort(directory(), PtyComPort, sensor.ptyPath());
    }
    // Fills in output and record settings, then saves the configuration as it stands. Sensors and
    // parameters must therefore be set before the call, and anything changed afterwards has to be
    // written again. The count matters to Counted runs; the tests pass 0 for runs that end by a
    // signal.
    void writeConfiguration(station::RecordMode mode, int interval, int count) {
        station::OutputFileConfiguration& output = configuration.output;
        output.saveToFile = true;
        output.nameAuto = true;
        output.directory = dataDirectory();
        output.extension = QStringLiteral("dat");
        // Every item is switched on, so that a byte comparison of two data files covers all the
        // columns they can hold.
        output.saveItem.fill(true);
        configuration.record = {mode, quint16(interval), quint16(count)};
        QVERIFY(configuration::toDocument(configuration).writeToFile(configurationFile()).ok());
    }

    station::Configuration configuration = configuration::defaultConfiguration();

private:
    QTemporaryDir m_directory;
    QString m_name = QStringLiteral("line7");
};

// Returns a sensor that is already running. The caller's config can carry a rate or a fault, but
// the fields assigned here replace whatever it held. The seed also names the sensor, so seed 41
// identifies itself as "SIM 41", and two sensors with the same seed are expected to deliver the
// same measurements.
std::unique_ptr<SimulatedSensor> startSensor(SensorConfig::Transport transport, quint32 seed,
                                             SensorConfig config = {}) {
    config.transport = transport;
    config.baud =
        transport == SensorConfig::Transport::Pty ? station::baudRateOf(BaudRate::Baud115200) : 0;
    config.identification = QStringLiteral("SIM %1").arg(seed);
    config.seed = seed;
    config.setXs = 512;
    config.setYi = 480;
    config.setIntM = 300;
    auto sensor = std::make_unique<SimulatedSensor>(config);
    QString error;
    // QVERIFY returns without a value and cannot be used in a function that returns one, so a
    // failed start ends the whole test program with the reason.
    if (!sensor->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return sensor;
}

// libfaketime (Debian's faketime package), or nothing.
QString fakeTimeLibrary() {
    // Looks through the multiarch directories, for example
    // /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1. The trailing star of the pattern also
    // admits names such as arm-linux-gnueabihf. An empty result tells the caller to skip its test.
    const QDir lib(QStringLiteral("/usr/lib"));
    for (const QString& architecture :
         lib.entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs)) {
        const QString library =
            lib.filePath(architecture + QStringLiteral("/faketime/libfaketime.so.1"));
        if (QFileInfo::exists(library))
            return library;
    }
    return {};
}

// The environment of a program run at FrozenTime: libfaketime in the program itself (not the
// faketime command's child), so that a signal reaches it. Timers run on the monotonic clock, which
// stays true.
QProcessEnvironment frozenEnvironment() {
    QProcessEnvironment environment = ProgramProcess::offscreenEnvironment();
    // Takes the place of an LD_PRELOAD that was already set. The library path must not be empty,
    // or the program would run at the true time; the test that uses this environment checks that
    // first.
    environment.insert(QStringLiteral("LD_PRELOAD"), fakeTimeLibrary());
    // An absolute time without a leading @ makes libfaketime hold the clock still, so each row
    // gets the same time stamp however long the run takes.
    environment.insert(QStringLiteral("FAKETIME"), FrozenTime);
    environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // A sanitized program accepts a library loaded before its sanitizer's runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}

// A program of the build, started with its arguments; `frozen` runs it at FrozenTime.
class Program : public ProgramProcess {
public:
    Program(const QString& program, const QStringList& arguments, bool frozen = false)
        : ProgramProcess(program, arguments,
                         frozen ? frozenEnvironment() : ProgramProcess::offscreenEnvironment()) {}
    void terminate() const { signal(SIGTERM); }
};

// The configuration file comes last and extra options go before it: --program-dir, the directory,
// --check, line7.cfg.
QStringList recorderArguments(const Line& line, const QStringList& more = {}) {
    return QStringList{QStringLiteral("--program-dir"), line.directory()} + more +
           QStringList{line.configurationFile()};
}

// The rows below the caption line, which is found by its first two captions. A file without
// captions yet gives no rows, so a test can poll while the program is still starting. Splitting
// "captions\r\nA\r\nB\r\n" at \n and dropping the first and the empty piece leaves "A\r" and
// "B\r": the carriage return stays, and a last line still lacking its newline counts as a row.
QByteArrayList rowsOf(const QString& path) {
    const QByteArray bytes = readFile(path);
    const qsizetype captions = bytes.indexOf("Date\tTime\t");
    if (captions < 0)
        return {};
    QByteArrayList lines = bytes.mid(captions).split('\n').mid(1);
    lines.removeAll(QByteArray());
    return lines;
}

int rowsIn(const QString& path) {
    return int(rowsOf(path).size());
}

} // namespace

// Lets Variation be a column of a QTest data table. The macro specialises a Qt template and
// therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Variation)

class RecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added.
    void checkAndStartRefuseWhatCannotBeFollowed_data();
    void checkAndStartRefuseWhatCannotBeFollowed();
    void recordsUntilSigtermAsTheStationWrites();
    void streamsUntilSigtermAndSendsTheStopOrder();
    void dataFileDeletedDuringTheRunIsTold();
    void fullDiskNamesEveryDataFileOnce();
    void sensorThatDoesNotAnswerAtTheStart_data();
    void sensorThatDoesNotAnswerAtTheStart();
    void twoRecordersPublishBelowPrefixesOfTheirOwn();
    void exitCodeTellsLostRows_data();
    void exitCodeTellsLostRows();
};

// Each row gives the variation, whether --check is passed, the exit code and a piece of text that
// must appear in the output. Refusals end with 2, whether found by --check or at a real start. The
// existing data file is tried both ways, since the two report it in different words.
void RecorderTest::checkAndStartRefuseWhatCannotBeFollowed_data() {
    QTest::addColumn<Variation>("variation");
    QTest::addColumn<bool>("checkOnly");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    const QString refused = QStringLiteral("refused: nothing was connected");
    QTest::newRow("check passes") << Variation::None << true << 0 << "check passed";
    QTest::newRow("unanswered parameter")
        << Variation::UnansweredParameter << true << 2
        << "product parameter 6 asks \"Operator\" at every start and nobody answers a recorder: "
           "give the answer as [Recorder] Parameter6";
    QTest::newRow("answered parameter")
        << Variation::AnsweredParameter << true << 0 << "check passed";
    QTest::newRow("existing data file, check") << Variation::ExistingDataFile << true << 2
                                               << "[no: a recorder never overwrites a data file]";
    QTest::newRow("existing data file, start")
        << Variation::ExistingDataFile << false << 2 << refused;
    QTest::newRow("two sensors on one address")
        << Variation::SharedAddress << false << 2 << "are both set to the TCP/IP address";
    QTest::newRow("unknown recorder key")
        << Variation::UnknownRecorderKey << true << 2 << "[Recorder] Colour: unknown key";
    QTest::newRow("bad publishing setting") << Variation::BadQos << false << 2 << "Qos";
    QTest::newRow("unknown test of the control charts")
        << Variation::UnknownRule << true << 2 << "[Quality] Rules: unknown rule \"nelson9\"";
    QTest::newRow("no sensor") << Variation::NoSensor << true << 2 << "no sensor is enabled";
    QTest::newRow("missing output directory")
        << Variation::MissingOutputDirectory << false << 2 << "cannot be made";
    QTest::newRow("manual names carry the start time")
        << Variation::ManualNaming << true << 0 << "_Line 1.dat";
    // This mode is not a refusal: the check passes with 0 and has to name both the number found
    // and the mode used in its place.
    QTest::newRow("unknown record mode runs as mode 1")
        << Variation::UnknownRecordMode << true << 0
        << "record mode 7, run as mode 1: records back to back until stopped";
}

void RecorderTest::checkAndStartRefuseWhatCannotBeFollowed() {
    QFETCH(Variation, variation);
    QFETCH(bool, checkOnly);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // The sensor is running and reachable even in the refused cases, so a request count of 0 at
    // the end shows that the recorder held back, not that it failed to connect.
    const auto sensor = startSensor(SensorConfig::Transport::Tcp, 1);
    Line line;
    line.addSensor(1, *sensor);
    // Parameter 6 of the messages and settings is element 5 here.
    station::ProductParameterConfiguration& question = line.configuration.parameters.at(5);
    switch (variation) {
    case Variation::UnansweredParameter:
    case Variation::AnsweredParameter:
        question = {true, QStringLiteral("Operator")};
        if (variation == Variation::AnsweredParameter)
            line.setting(QStringLiteral("Recorder/Parameter6"), QStringLiteral("Kim"));
        break;
    case Variation::ExistingDataFile:
        QVERIFY(writeFile(line.dataFile(1), "earlier run"));
        break;
    case Variation::SharedAddress:
        // The second sensor's settings are taken from the same simulator, which gives both the
        // same address and port.
        line.addSensor(2, *sensor);
        break;
    case Variation::UnknownRecorderKey:
        line.setting(QStringLiteral("Recorder/Colour"), QStringLiteral("blue"));
        break;
    case Variation::BadQos:
        line.setting(QStringLiteral("Mqtt/Broker"), QStringLiteral("mqtt://127.0.0.1:1"));
        line.setting(QStringLiteral("Mqtt/Qos"), QStringLiteral("2"));
        break;
    case Variation::UnknownRule:
        // Two names are listed and the expected message quotes the second, so the report has to
        // single out the rule it does not know.
        line.setting(QStringLiteral("Quality/Rules"), QStringLiteral("nelson1,nelson9"));
        break;
    case Variation::NoSensor:
        line.configuration.sensors.at(0).enable = false;
        break;
    case Variation::MissingOutputDirectory:
        QVERIFY(QDir(line.dataDirectory()).removeRecursively());
        break;
    case Variation::ManualNaming:
    case Variation::UnknownRecordMode:
    case Variation::None:
        break;
    }
    // The cast makes a value that the configuration file can carry although the tests use it as an
    // unknown mode.
    line.writeConfiguration(variation == Variation::UnknownRecordMode
                                ? static_cast<station::RecordMode>(7)
                                : station::RecordMode::Counted,
                            0, 2);
    // writeConfiguration switches automatic naming on each time, so manual naming can only be set
    // after it, and the file is then written a second time.
    if (variation == Variation::ManualNaming) {
        line.configuration.output.nameManual = true;
        line.configuration.output.nameAuto = false;
        QVERIFY(configuration::toDocument(line.configuration)
                    .writeToFile(line.configurationFile())
                    .ok());
    }

    Program recorder(QStringLiteral(TINTAVO5_RECORDER),
                     recorderArguments(line, checkOnly ? QStringList{QStringLiteral("--check")}
                                                       : QStringList{}));
    QVERIFY(recorder.waitForEnd());
    // Both streams are searched together, because the table does not say on which of them a
    // message appears.
    const QString all = recorder.output() + recorder.errors();
    QVERIFY2(all.contains(says), qPrintable(all));
    QCOMPARE(recorder.exitCode(), exitCode);
    // The table's text matches any prefix, so the start time is checked here: eight digits, a dash
    // and six digits, as in data/20260307-140509_Line 1.dat.
    if (variation == Variation::ManualNaming)
        QVERIFY2(
            all.contains(QRegularExpression(QStringLiteral("data/\\d{8}-\\d{6}_Line 1\\.dat"))),
            qPrintable(all));
    if (checkOnly || exitCode != 0)
        QCOMPARE(sensor->engine().requestsReceived(), 0); // nothing was connected
    if (variation == Variation::ExistingDataFile)
        QCOMPARE(readFile(line.dataFile(1)), QByteArray("earlier run"));
}

// The recorder runs first, for a number of rows that is known only once it has ended. The station
// then records that many rows from fresh sensors with the same seeds. With the clock frozen in
// both programs, the files have to agree byte for byte.
void RecorderTest::recordsUntilSigtermAsTheStationWrites() {
    if (fakeTimeLibrary().isEmpty())
        QSKIP("libfaketime is not installed (scripts/setup installs the faketime package)");
    constexpr quint32 TcpSeed = 41;
    constexpr quint32 PtySeed = 42;
    // The recorder, polling back to back until SIGTERM.
    Line recorded;
    // Declared outside the block because the station's run needs it. The block itself ends the
    // first pair of sensors, so that the second pair begins its measurements from the start.
    int rows = 0;
    {
        const auto tcp = startSensor(SensorConfig::Transport::Tcp, TcpSeed);
        const auto pty = startSensor(SensorConfig::Transport::Pty, PtySeed);
        recorded.addSensor(1, *tcp);
        recorded.addSensor(2, *pty);
        recorded.writeConfiguration(station::RecordMode::Continuous, 0, 0);
        Program recorder(QStringLiteral(TINTAVO5_RECORDER), recorderArguments(recorded), true);
        QTRY_VERIFY_WITH_TIMEOUT(
            rowsIn(recorded.dataFile(1)) >= 3 && rowsIn(recorded.dataFile(2)) >= 3, 3 * PatienceMs);
        recorder.terminate();
        QVERIFY(recorder.waitForEnd());
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY2(recorder.errors().isEmpty(), qPrintable(recorder.errors()));
        const QString output = recorder.output();
        for (const QString& news :
             {QStringLiteral("sensor 1 \"Line 1\" (127.0.0.1:%1) connected: SIM 41")
                  .arg(tcp->tcpPort()),
              QStringLiteral("sensor 2 \"Line 2\" (COM12) connected: SIM 42"),
              QStringLiteral("recording, mode 1: records back to back"),
              QStringLiteral("stopping: a signal"), QStringLiteral("run ended: sensor 1: ")})
            QVERIFY2(output.contains(news), qPrintable(output));
        // Counted after the program has ended, since rows go on being written between the last
        // poll and the signal. Both sensors take part in each record, so their files must hold
        // equally many.
        rows = rowsIn(recorded.dataFile(1));
        QCOMPARE(rowsIn(recorded.dataFile(2)), rows);
        QVERIFY(output.contains(QStringLiteral("%1 rows written, 0 lost").arg(rows)));
    }
    // The station, from the same sensors' start, for as many records.
    Line station;
    const auto tcp = startSensor(SensorConfig::Transport::Tcp, TcpSeed);
    const auto pty = startSensor(SensorConfig::Transport::Pty, PtySeed);
    station.addSensor(1, *tcp);
    station.addSensor(2, *pty);
    station.writeConfiguration(station::RecordMode::Counted, 0, rows);
    Program monitor(QStringLiteral(TINTAVO5_MONITOR),
                    {QStringLiteral("--program-dir"), station.directory(),
                     QStringLiteral("--config"), station.configurationFile(),
                     QStringLiteral("--start"), QStringLiteral("--quit-when-done")},
                    true);
    QVERIFY(monitor.waitForEnd());
    QCOMPARE(monitor.exitCode(), 0);
    for (int n = 1; n <= 2; ++n) {
        const QByteArray expected = readFile(station.dataFile(n));
        QCOMPARE(rowsIn(station.dataFile(n)), rows);
        // Shows that the station really ran at the frozen time: 2026-03-07 is written month first,
        // and the line break before it places it at the start of a row.
        QVERIFY(expected.contains("\r\n03-07-2026\t14:05:09\t"));
        QCOMPARE(readFile(recorded.dataFile(n)), expected);
    }
}

void RecorderTest::streamsUntilSigtermAndSendsTheStopOrder() {
    SensorConfig streaming;
    // At 200 measurements a second, the 100 rows awaited below take about half a second once
    // streaming has begun.
    streaming.rateHz = 200;
    const auto tcp = startSensor(SensorConfig::Transport::Tcp, 5, streaming);
    const auto pty = startSensor(SensorConfig::Transport::Pty, 6, streaming);
    Line line;
    line.addSensor(1, *tcp);
    line.addSensor(2, *pty);
    line.writeConfiguration(station::RecordMode::Streaming, 0, 0);
    Program recorder(QStringLiteral(TINTAVO5_RECORDER), recorderArguments(line));
    QTRY_VERIFY_WITH_TIMEOUT(rowsIn(line.dataFile(1)) >= 100 && rowsIn(line.dataFile(2)) >= 100,
                             3 * PatienceMs);
    recorder.terminate();
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.exitCode(), 0);
    QVERIFY2(recorder.errors().isEmpty(), qPrintable(recorder.errors()));
    // Asked of the simulators, since they alone show that the stop order arrived. It is polled
    // because the recorder has already ended while its last bytes may still be on their way.
    QTRY_VERIFY_WITH_TIMEOUT(!tcp->engine().continuousOutput() && !pty->engine().continuousOutput(),
                             PatienceMs);
    for (int n = 1; n <= 2; ++n) {
        const QByteArrayList rows = rowsOf(line.dataFile(n));
        // Rows may not skip a frame anywhere in the stream, and each one must parse before it is
        // handed to the simulator's own test of a whole measurement.
        QVERIFY(missingFramesOf(rows).empty());
        for (const QByteArray& row : rows) {
            const auto measurement = measurementOfRow(row);
            QVERIFY(measurement && simulator::SensorEngine::isWholeMeasurement(*measurement));
        }
    }
}

void RecorderTest::dataFileDeletedDuringTheRunIsTold() {
    SensorConfig streaming;
    streaming.rateHz = 200;
    const auto tcp = startSensor(SensorConfig::Transport::Tcp, 7, streaming);
    Line line;
    line.addSensor(1, *tcp);
    line.writeConfiguration(station::RecordMode::Streaming, 0, 0);
    Program recorder(QStringLiteral(TINTAVO5_RECORDER), recorderArguments(line));
    QTRY_VERIFY_WITH_TIMEOUT(rowsIn(line.dataFile(1)) >= 50, 3 * PatienceMs);
    // Linux removes the name while the recorder may still hold the file open. Writes to such a
    // file succeed, so a write error alone would not reveal the loss.
    QVERIFY(QFile::remove(line.dataFile(1)));
    // The journal says why rows stopped and that they go on, in a file made again.
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.errors().contains(QStringLiteral("rows are not being written to")) &&
            recorder.errors().contains(QStringLiteral("deleted")) &&
            recorder.output().contains(QStringLiteral("rows are written to")) &&
            rowsIn(line.dataFile(1)) >= 10,
        qPrintable(recorder.output() + recorder.errors()), 3 * PatienceMs);
    recorder.terminate();
    QVERIFY(recorder.waitForEnd());
    // The rows taken while the file was gone are lost, and the exit code says so.
    QCOMPARE(recorder.exitCode(), recorder::ExitRowsLost);
}

// Two files on a full disk: the journal names each of them once, with the system's reason.
void RecorderTest::fullDiskNamesEveryDataFileOnce() {
    constexpr int Sensors = 2;
    Line line;
    // Mounted over the data directory. It is declared after line and so destroyed before it, while
    // the directory below the mount still exists.
    SmallFileSystem disk(line.dataDirectory(), 16);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    // The space is used up before the recorder starts, so its data files meet the full disk from
    // the beginning.
    QVERIFY(SmallFileSystem::fill(line.path(QStringLiteral("data/filler"))) >= 0);
    std::vector<std::unique_ptr<SimulatedSensor>> sensors;
    for (int n = 1; n <= Sensors; ++n) {
        sensors.push_back(startSensor(SensorConfig::Transport::Tcp, quint32(n)));
        line.addSensor(n, *sensors.back());
    }
    // Three records mean several rows that cannot be written to each file, yet the loop at the end
    // accepts exactly one matching line per file.
    line.writeConfiguration(station::RecordMode::Counted, 0, 3);
    Program recorder(QStringLiteral(TINTAVO5_RECORDER), recorderArguments(line));
    QVERIFY(recorder.waitForEnd());
    const QString errors = recorder.errors();
    QCOMPARE(recorder.exitCode(), recorder::ExitRowsLost);
    const QStringList lines = errors.split(u'\n');
    for (int n = 1; n <= Sensors; ++n) {
        const QString told = QStringLiteral("rows are not being written to %1: %2")
                                 .arg(line.dataFile(n), qt_error_string(ENOSPC));
        QVERIFY2(lines.filter(told).size() == 1, qPrintable(errors));
    }
}

// An empty goOn stands for a setting that is absent. The expected answers stop before the closing
// bracket because they are matched as part of a longer line.
void RecorderTest::sensorThatDoesNotAnswerAtTheStart_data() {
    QTest::addColumn<QString>("goOn");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("answer");
    QTest::newRow("not set: the run ends") << QString() << 1 << "[no: [Recorder] GoOnWithoutSensor";
    QTest::newRow("yes: the run goes on") << "yes" << 0 << "[yes: [Recorder] GoOnWithoutSensor";
}

void RecorderTest::sensorThatDoesNotAnswerAtTheStart() {
    QFETCH(QString, goOn);
    QFETCH(int, exitCode);
    QFETCH(QString, answer);
    SensorConfig silent;
    silent.faults.silent = true;
    const auto quiet = startSensor(SensorConfig::Transport::Tcp, 1, silent);
    const auto answering = startSensor(SensorConfig::Transport::Tcp, 2);
    Line line;
    line.addSensor(1, *quiet);
    line.addSensor(2, *answering);
    if (!goOn.isEmpty())
        line.setting(QStringLiteral("Recorder/GoOnWithoutSensor"), goOn);
    line.writeConfiguration(station::RecordMode::Counted, 0, 2);
    Program recorder(QStringLiteral(TINTAVO5_RECORDER), recorderArguments(line));
    QVERIFY(recorder.waitForEnd());
    const QString errors = recorder.errors();
    QCOMPARE(recorder.exitCode(), exitCode);
    QVERIFY2(errors.contains(QStringLiteral("sensor 1 \"Line 1\" (127.0.0.1:%1) did not answer")
                                 .arg(quiet->tcpPort())),
             qPrintable(errors));
    QVERIFY2(errors.contains(answer), qPrintable(errors));
    // Sensor 2 answers in both cases, so its file shows what became of the run: both records when
    // it goes on, none when sensor 1 ends it.
    QCOMPARE(rowsIn(line.dataFile(2)), exitCode == 0 ? 2 : 0);
}

void RecorderTest::twoRecordersPublishBelowPrefixesOfTheirOwn() {
    // The directories are given outright, since mosquitto is commonly installed in /usr/sbin,
    // which an ordinary user's PATH may lack.
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {"/usr/sbin", "/usr/bin"})
            .isEmpty())
        QSKIP("mosquitto is not installed (scripts/setup installs it)");
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // Subscribed to everything below plant before a recorder starts, so that the exact count of
    // measurements at the end misses none.
    MqttSubscriber live(broker, QStringLiteral("plant/#"));
    QVERIFY2(live.start(), qPrintable(live.output()));
    const QStringList names{QStringLiteral("line1"), QStringLiteral("line2")};
    // Destroyed in reverse order: the programs go first, then their directories, then the sensors
    // they talk to.
    std::vector<std::unique_ptr<SimulatedSensor>> sensors;
    std::vector<std::unique_ptr<Line>> lines;
    std::vector<std::unique_ptr<Program>> recorders;
    for (const QString& name : names) {
        // The size is read before the new sensor is added, which gives the seeds 1 and 2.
        sensors.push_back(startSensor(SensorConfig::Transport::Tcp, quint32(sensors.size() + 1)));
        lines.push_back(std::make_unique<Line>());
        Line& line = *lines.back();
        // Both lines share the prefix "plant" and differ in the name of their configuration file,
        // which is expected to become the next topic level: line1.cfg publishes below plant/line1.
        line.setName(name);
        line.addSensor(1, *sensors.back());
        line.setting(QStringLiteral("Mqtt/TopicPrefix"), QStringLiteral("plant"));
        line.writeConfiguration(station::RecordMode::Counted, 0, 3);
        recorders.push_back(std::make_unique<Program>(
            QStringLiteral(TINTAVO5_RECORDER),
            recorderArguments(line, {QStringLiteral("--mqtt"), broker.url()})));
    }
    // Waiting starts after all recorders have been launched, so that they publish at the same time
    // instead of one after the other.
    for (const auto& recorder : recorders) {
        QVERIFY(recorder->waitForEnd());
        QCOMPARE(recorder->exitCode(), 0);
        QVERIFY2(recorder->errors().isEmpty(), qPrintable(recorder->errors()));
    }
    for (const QString& name : names) {
        const QByteArray prefix = "plant/" + name.toUtf8();
        // Messages arrive with a delay, so the final status is polled. Once it is "offline", the
        // run is over and the other topics are compared without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(live.lastPayload(prefix + "/status"), QByteArray("offline"),
                                  PatienceMs);
        QCOMPARE(live.messagesOn(prefix + "/sensor/1/measurement").size(), 3);
        QVERIFY(live.lastPayload(prefix + "/run").contains("\"stopped\""));
    }
}

// Lost rows decide first, even when a signal ended the run. Without them, either reaching the loop
// or being stopped by a signal counts as normal, and only a run with neither gives ExitRunNotDone.
void RecorderTest::exitCodeTellsLostRows_data() {
    QTest::addColumn<qint64>("lostRows");
    QTest::addColumn<bool>("reachedLoop");
    QTest::addColumn<bool>("bySignal");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("ended") << qint64(0) << true << false << recorder::ExitNormal;
    QTest::newRow("ended by a signal") << qint64(0) << true << true << recorder::ExitNormal;
    QTest::newRow("signal during the set-up") << qint64(0) << false << true << recorder::ExitNormal;
    QTest::newRow("never started") << qint64(0) << false << false << recorder::ExitRunNotDone;
    QTest::newRow("rows lost") << qint64(1) << true << false << recorder::ExitRowsLost;
    QTest::newRow("rows lost, signal") << qint64(5) << true << true << recorder::ExitRowsLost;
}

void RecorderTest::exitCodeTellsLostRows() {
    QFETCH(qint64, lostRows);
    QFETCH(bool, reachedLoop);
    QFETCH(bool, bySignal);
    QFETCH(int, exitCode);
    model::StationModel model;
    // Also called in the cases without loss, where adding 0 must leave the exit code unaffected.
    model.countLostRows(4, lostRows);
    QCOMPARE(recorder::exitCodeOf(model, reachedLoop, bySignal), exitCode);
}

// Creates a QCoreApplication, so the test itself needs no display but still has the event handling
// that the polling macros rely on.
QTEST_GUILESS_MAIN(RecorderTest)
#include "tst_recorder.moc"
