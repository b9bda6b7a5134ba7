// What goes wrong during a run, end to end: sensors that do not answer, answer late or in pieces,
// send garbage or vanish; files that cannot be written; termination signals in every phase. In
// every case the station neither crashes nor hangs, shows what happened and keeps every row it
// collected.

#include "DeafServer.h"
#include "SerialPortMapping.h"
#include "SimulatedRun.h"
#include "model/StationSettings.h"
#include "monitoring/RunController.h"
#include "sensorlink/SensorLink.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using simulator::SensorConfig;
using simulator::SimulatedSensor;
using Transport = simulator::SensorConfig::Transport;

namespace {

// Rows that a sensor collects in about two seconds: long enough for a retry after one second to
// have come back.
int rowsInTwoSeconds(RecordMode mode) {
    return mode == RecordMode::Streaming ? 200 : 4; // 100 frames/s, or a cycle every 0.5 s
}

// Empty when the frame counters (Free 1, the last column) of the rows follow each other without
// a gap: the sensor lost no frame.
QString framesMissing(const QByteArrayList& rows) {
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const quint16 before = quint16(rows[i - 1].trimmed().split('\t').last().toInt());
        const quint16 now = quint16(rows[i].trimmed().split('\t').last().toInt());
        if (quint16(before + 1) != now)
            return QStringLiteral("frame %1 follows frame %2").arg(now).arg(before);
    }
    return {};
}

// Starts the station program on a configuration, with its own files in `programDirectory`, and
// lets it start its run.
void startStationProgram(QProcess& process, const QString& programDirectory,
                         const QString& configuration, const QStringList& more = {}) {
    process.setProgram(QStringLiteral(TINTAVO5_MONITOR));
    process.setArguments(QStringList{QStringLiteral("--program-dir"), programDirectory,
                                     QStringLiteral("--config"), configuration,
                                     QStringLiteral("--start")} +
                         more);
    process.start();
}

// Stops the run if it is still going after some seconds: a test that goes wrong still ends.
class StopAfter {
public:
    StopAfter(const ui::MainMenuBar& menu, double seconds) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [&menu] { menu.runStop->trigger(); });
        m_timer.start(int(seconds * 1000));
    }

private:
    QTimer m_timer;
};

// How a sensor cannot be reached at connection.
enum class Unreachable { Silent, ClosedPort, NoDevice, NeverConnects };

// What the operator sees when the station is stopped by a signal.
enum class RunPhase { Connecting, WaitingForTick, Paused, Streaming };

// A TCP port on this machine that nobody listens on.
quint16 closedPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        qFatal("no free port");
    return server.serverPort();
}

} // namespace

Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(Unreachable)
Q_DECLARE_METATYPE(RecordMode)
Q_DECLARE_METATYPE(RunPhase)

class FaultTableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void unreachableSensorIsDroppedOnYes_data();
    void unreachableSensorIsDroppedOnYes();
    void replyInPieces_data();
    void replyInPieces();
    void bytesBehindRepliesLoseNothing_data();
    void bytesBehindRepliesLoseNothing();
    void tcpDropMidRunLeavesTheOthersRunning_data();
    void tcpDropMidRunLeavesTheOthersRunning();
    void vanishedSerialSensorLeavesTheOthersRunning();
    void droppedSensorComesBackWhenAsked_data();
    void droppedSensorComesBackWhenAsked();
    void streamingTcpSensorComesBackAfterItsDrop();
    void terminationSignalDuringARetry();
    void unwritableOutputDirectoryStopsTheStart();
    void dataFileThatBecomesUnwritableIsToldAndCounted();
    void garbageStartUpFilesAreSurvived();
    void terminationSignalInEveryPhase_data();
    void terminationSignalInEveryPhase();
    void terminationSignalDuringSetUpSendsNothingMore_data();
    void terminationSignalDuringSetUpSendsNothingMore();

private:
    std::unique_ptr<SimulatedRun> m_run;

    window::StationWindow& window() { return m_run->window; }
    model::StationModel& model() { return m_run->model; }
    QString status(int n) { return window().panels.sensorDisplay(n)->status->text(); }
    // Empty when every sensor's data file holds exactly the rows of the replies it collected.
    QString rowsLost();
};

void FaultTableTest::init() {
    m_run = std::make_unique<SimulatedRun>();
    QVERIFY(m_run->start());
}

void FaultTableTest::cleanup() {
    QCOMPARE(m_run->testStation.popups.pendingAnswers(), 0);
    m_run.reset();
}

QString FaultTableTest::rowsLost() {
    QString lost;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const qsizetype rows = dataRowsOf(m_run->dataFile(n)).size();
        const qint64 collected = model().sensor(n).measurementCount;
        if (rows != qsizetype(collected))
            lost += QStringLiteral("sensor %1: %2 rows for %3 replies; ")
                        .arg(n)
                        .arg(rows)
                        .arg(collected);
    }
    return lost;
}

void FaultTableTest::unreachableSensorIsDroppedOnYes_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<Unreachable>("fault");
    QTest::newRow("silent over TCP") << Transport::Tcp << Unreachable::Silent;
    QTest::newRow("silent over RS-232") << Transport::Pty << Unreachable::Silent;
    QTest::newRow("TCP port closed") << Transport::Tcp << Unreachable::ClosedPort;
    QTest::newRow("TCP connect that never completes")
        << Transport::Tcp << Unreachable::NeverConnects;
    QTest::newRow("serial port without a device") << Transport::Pty << Unreachable::NoDevice;
}

void FaultTableTest::unreachableSensorIsDroppedOnYes() {
    QFETCH(Transport, transport);
    QFETCH(Unreachable, fault);
    m_run->addSensor(1, Transport::Tcp);
    SensorConfig silent;
    silent.faults.silent = fault == Unreachable::Silent;
    m_run->addSensor(3, transport, silent);
    ui::SensorSubPanel& sub = *window().panels.sensorSub(3);
    std::unique_ptr<DeafServer> deaf;
    switch (fault) {
    case Unreachable::Silent:
        break;
    case Unreachable::ClosedPort:
        sub.portNumber->setText(QString::number(closedPort()));
        break;
    case Unreachable::NeverConnects:
        deaf = std::make_unique<DeafServer>();
        sub.portNumber->setText(QString::number(deaf->port()));
        break;
    case Unreachable::NoDevice:
        mapSerialPort(model().settingsDirectory(), sub.comPort->value(),
                      m_run->dataDirectory() + QStringLiteral("/no-such-device"));
        break;
    }
    // The busy cursor shows while a TCP connection is being made, and goes with it.
    QList<bool> connecting;
    connect(&m_run->testStation.run(), &monitoring::RunController::connectingChanged, this,
            [&connecting](bool busy) { connecting << busy; });
    m_run->testStation.popups.answerConfirm(true);
    QElapsedTimer elapsed;
    elapsed.start();
    m_run->run();

    // No reply can come from a sensor that cannot be reached, however it cannot: its connection
    // test ends by the time-out, after the pause.
    QVERIFY(elapsed.elapsed() >= sensorlink::QuietPauseMs + sensorlink::ReplyTimeoutMs);
    if (fault == Unreachable::NeverConnects)
        QCOMPARE(connecting.mid(connecting.size() - 2), (QList<bool>{true, false}));
    QVERIFY(connecting.isEmpty() || !connecting.last());
    QVERIFY(!QApplication::overrideCursor());
    const auto& records = m_run->testStation.popups.records();
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0].text.startsWith(
        QStringLiteral("Can not establish connection to Sensor:\nLine 3\n")));
    QCOMPARE(status(3), QStringLiteral("CONNECTION FAILURE"));
    QVERIFY(m_run->noDataShown(3));
    QVERIFY(!QFile::exists(m_run->dataFile(3)));
    QVERIFY(model().runReachedLoop());
    QCOMPARE(dataRowsOf(m_run->dataFile(1)).size(), 3);
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
}

void FaultTableTest::replyInPieces_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("inTime");
    // Short gaps end the reply well inside the collection pause of 500 ms; long ones let at most
    // one piece arrive between a request and its collection.
    QTest::newRow("TCP, short gaps") << Transport::Tcp << 50 << true;
    QTest::newRow("TCP, long gaps") << Transport::Tcp << 1000 << false;
    QTest::newRow("RS-232, short gaps") << Transport::Pty << 50 << true;
    QTest::newRow("RS-232, long gaps") << Transport::Pty << 1000 << false;
}

void FaultTableTest::replyInPieces() {
    QFETCH(Transport, transport);
    QFETCH(int, gapMs);
    QFETCH(bool, inTime);
    constexpr int Cycles = 3;
    m_run->addSensor(1, Transport::Tcp);
    SimulatedSensor& broken = m_run->addSensor(2, transport);
    onRequest(this, broken, SetUpRequests + 1, [&broken, gapMs] {
        broken.config().faults.pieces = {10, 20, 6};
        broken.config().faults.pieceGapMs = gapMs;
    });
    m_run->setRecordMode(Counted, 0, Cycles);
    m_run->run();

    QCOMPARE(model().cycleCount(), quint16(Cycles));
    QCOMPARE(dataRowsOf(m_run->dataFile(1)).size(), Cycles);
    QCOMPARE(dataRowsOf(m_run->dataFile(2)).size(), inTime ? Cycles : 0);
    QCOMPARE(m_run->noDataShown(2), !inTime);
    QVERIFY(!m_run->noDataShown(1));
    QCOMPARE(status(2), QStringLiteral("SIM 2"));
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
}

void FaultTableTest::bytesBehindRepliesLoseNothing_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<RecordMode>("mode");
    QTest::newRow("TCP, polling") << Transport::Tcp << Counted;
    QTest::newRow("TCP, streaming") << Transport::Tcp << Streaming;
    QTest::newRow("RS-232, polling") << Transport::Pty << Counted;
    QTest::newRow("RS-232, streaming") << Transport::Pty << Streaming;
}

void FaultTableTest::bytesBehindRepliesLoseNothing() {
    QFETCH(Transport, transport);
    QFETCH(RecordMode, mode);
    constexpr int Rows = 6;
    SensorConfig fast;
    fast.rateHz = 100;
    m_run->addSensor(1, Transport::Tcp, fast);
    SimulatedSensor& noisy = m_run->addSensor(2, transport, fast);
    // More garbage than a whole frame behind every measurement.
    onRequest(this, noisy, SetUpRequests + 1, [&noisy] { noisy.config().faults.extraBytes = 40; });
    m_run->setRecordMode(mode, 0, Rows);
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [this] {
        if (model().sensor(1).measurementCount >= Rows &&
            model().sensor(2).measurementCount >= Rows)
            m_run->menu().runStop->trigger();
    });
    if (mode == Streaming)
        stopper.start(10);
    m_run->run();

    for (int n : {1, 2})
        QVERIFY(dataRowsOf(m_run->dataFile(n)).size() >= Rows);
    QVERIFY(!m_run->noDataShown(2));
    // A request starts from an empty input, so the bytes behind one reply never shift the next:
    // every polled row holds the sensor's own X s, which wanders near its set value.
    if (mode == Counted)
        for (const QByteArray& row : dataRowsOf(m_run->dataFile(2))) {
            const int xs = row.split('\t').value(2).toInt();
            QVERIFY2(std::abs(xs - SensorConfig().setXs) < 100, row.constData());
        }
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
}

void FaultTableTest::tcpDropMidRunLeavesTheOthersRunning_data() {
    QTest::addColumn<RecordMode>("mode");
    QTest::addColumn<int>("fewestKept");
    QTest::addColumn<int>("mostKept");
    // A frame that comes together with the drop is never collected.
    QTest::newRow("polling") << Counted << 2 << 2;
    QTest::newRow("streaming") << Streaming << 1 << 3;
}

void FaultTableTest::tcpDropMidRunLeavesTheOthersRunning() {
    QFETCH(RecordMode, mode);
    QFETCH(int, fewestKept);
    QFETCH(int, mostKept);
    constexpr int Rows = 6;
    SensorConfig fast;
    fast.rateHz = 100;
    SensorConfig dropping = fast;
    // Three set-up replies and three measurements; the connection ends with the third.
    dropping.faults.dropAfterFrames = 6;
    m_run->addSensor(1, Transport::Tcp, fast);
    m_run->addSensor(2, Transport::Tcp, dropping);
    m_run->addSensor(3, Transport::Pty, fast);
    m_run->setRecordMode(mode, 0, Rows);
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [this] {
        if (model().sensor(1).measurementCount >= Rows &&
            model().sensor(3).measurementCount >= Rows && !model().sensor(2).inRun)
            m_run->menu().runStop->trigger();
    });
    if (mode == Streaming)
        stopper.start(10);
    m_run->run();

    QCOMPARE(status(2), QStringLiteral("Sensor is Disconnected."));
    QCOMPARE(status(1), QStringLiteral("SIM 1"));
    QCOMPARE(status(3), QStringLiteral("SIM 3"));
    QVERIFY(m_run->noDataShown(2)); // its last figures are not live
    const qsizetype kept = dataRowsOf(m_run->dataFile(2)).size();
    QVERIFY2(kept >= fewestKept && kept <= mostKept, qPrintable(QString::number(kept)));
    for (int n : {1, 3})
        QVERIFY(dataRowsOf(m_run->dataFile(n)).size() >= Rows);
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
}

void FaultTableTest::vanishedSerialSensorLeavesTheOthersRunning() {
    constexpr int Cycles = 6;
    m_run->addSensor(1, Transport::Tcp);
    SimulatedSensor& vanishing = m_run->addSensor(2, Transport::Pty);
    m_run->addSensor(3, Transport::Pty);
    // The terminal closes after the second measurement has been answered.
    onRequest(this, vanishing, SetUpRequests + 2, [this] { m_run->removeSensorLater(2); });
    m_run->setRecordMode(Counted, 0, Cycles);
    m_run->run();

    QCOMPARE(model().cycleCount(), quint16(Cycles));
    for (int n : {1, 3})
        QCOMPARE(dataRowsOf(m_run->dataFile(n)).size(), Cycles);
    const qsizetype kept = dataRowsOf(m_run->dataFile(2)).size();
    QVERIFY(kept >= 1 && kept <= 2);
    // The station notices that the device has gone, and says so.
    QCOMPARE(status(2), QStringLiteral("Sensor is Disconnected."));
    QVERIFY(!model().sensor(2).inRun);
    QVERIFY(m_run->noDataShown(2));
    QVERIFY(!m_run->noDataShown(3));
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
}

void FaultTableTest::droppedSensorComesBackWhenAsked_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<RecordMode>("mode");
    QTest::addColumn<int>("reconnectSeconds");
    const std::pair<Transport, const char*> transports[] = {{Transport::Tcp, "TCP"},
                                                            {Transport::Pty, "RS-232"}};
    for (const auto& [transport, name] : transports)
        for (RecordMode mode : {Counted, Continuous, Streaming})
            for (int seconds : {0, 1})
                QTest::addRow("%s, mode %d, reconnect %d", name, int(mode), seconds)
                    << transport << mode << seconds;
}

// Sensor 2 goes away after a few measurements and is back 300 ms later, beside a TCP and a serial
// sensor that keep running. Left alone it stays out of the run; asked to, the station takes it
// back in and its rows go on in the same file.
void FaultTableTest::droppedSensorComesBackWhenAsked() {
    QFETCH(Transport, transport);
    QFETCH(RecordMode, mode);
    QFETCH(int, reconnectSeconds);
    constexpr int RowsBeforeDrop = 2;
    constexpr int RowsAfterReturn = 3;
    QTemporaryDir links;
    SensorConfig fast;
    fast.rateHz = 100;
    SensorConfig dropping = fast;
    dropping.faults.dropDownMs = 300;
    if (transport == Transport::Pty)
        dropping.ptyLink = links.filePath(QStringLiteral("com2"));
    else
        dropping.faults.pieces = {10, 20, 6}; // bytes arrive in pieces
    dropping.faults.pieceGapMs = 2;
    m_run->addSensor(1, Transport::Tcp, fast);
    SimulatedSensor& sensor = m_run->addSensor(2, transport, dropping);
    m_run->addSensor(3, Transport::Pty, fast);
    m_run->saveValue(station::DataItem::Free1);
    m_run->setReconnectSeconds(reconnectSeconds);
    m_run->setRecordMode(mode, 0, mode == Counted ? 10 : 0);

    qint64 rowsAtDrop = -1;
    qint64 othersAtDrop = 0;
    bool sawDisconnected = false;
    bool disconnectedLookedLive = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (model().sensor(2).linkState == station::LinkState::Disconnected) {
            sawDisconnected = true;
            disconnectedLookedLive = disconnectedLookedLive || !m_run->noDataShown(2);
        }
        if (rowsAtDrop < 0 && model().sensor(2).measurementCount >= RowsBeforeDrop) {
            rowsAtDrop = model().sensor(2).measurementCount;
            othersAtDrop = model().sensor(1).measurementCount;
            sensor.goAway();
        }
        const bool othersWentOn = rowsAtDrop >= 0 && model().sensor(1).measurementCount >=
                                                         othersAtDrop + rowsInTwoSeconds(mode);
        const bool back = reconnectSeconds == 0 ||
                          model().sensor(2).measurementCount >= rowsAtDrop + RowsAfterReturn;
        if (mode != Counted && othersWentOn && back)
            m_run->menu().runStop->trigger();
    });
    watch.start(10);
    const StopAfter giveUp(m_run->menu(), 6 * Patience); // a run that goes wrong still ends
    m_run->run();

    QVERIFY(rowsAtDrop >= RowsBeforeDrop);
    QCOMPARE(sensor.timesGone(), 1);
    // While it was away its panels said NO DATA; back, they say it no more.
    QVERIFY(sawDisconnected);
    QVERIFY(!disconnectedLookedLive);
    QCOMPARE(m_run->noDataShown(2), reconnectSeconds == 0);
    const QByteArrayList rows = dataRowsOf(m_run->dataFile(2));
    if (reconnectSeconds == 0) {
        QCOMPARE(status(2), QStringLiteral("Sensor is Disconnected."));
        QVERIFY(!model().sensor(2).inRun);
        // At most the frames already on their way when the sensor went.
        QVERIFY2(rows.size() <= rowsAtDrop + 2, qPrintable(QString::number(rows.size())));
    } else {
        QCOMPARE(status(2), QStringLiteral("SIM 2"));
        QVERIFY(model().sensor(2).inRun);
        QVERIFY2(rows.size() >= rowsAtDrop + RowsAfterReturn,
                 qPrintable(QString::number(rows.size())));
        // One header: the rows after the return continue the file.
        QCOMPARE(readFile(m_run->dataFile(2)).count("Date\tTime\t"), 1);
        if (mode == Streaming)
            QCOMPARE(sensor.engine().outputStarts(), 2); // at the start and on the return
    }
    // Every measurement taken has its row, and the others lost nothing meanwhile.
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
    for (int n : {1, 3}) {
        const QByteArrayList others = dataRowsOf(m_run->dataFile(n));
        if (mode == Streaming)
            QVERIFY2(framesMissing(others).isEmpty(), qPrintable(framesMissing(others)));
        else
            QCOMPARE(others.size(), qsizetype(model().cycleCount()));
    }
}

// A TCP sensor streaming in mode 2 closes its connection after 50 frames and listens again at
// once: its data file holds the rows from before and after the drop, and the sensor was told to
// start its output twice.
void FaultTableTest::streamingTcpSensorComesBackAfterItsDrop() {
    constexpr int RowsAfterReturn = 10;
    SensorConfig config;
    config.rateHz = 100;
    config.faults.dropAfterFrames = 50;
    SimulatedSensor& sensor = m_run->addSensor(2, Transport::Tcp, config);
    m_run->saveValue(station::DataItem::Free1);
    m_run->setReconnectSeconds(1);
    m_run->setRecordMode(Streaming, 0, 0);
    qint64 rowsAtDrop = -1;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // Until the retry, a second later, the sensor is out of the run and its count stands.
        if (rowsAtDrop < 0 && sensor.timesGone() == 1 && !model().sensor(2).inRun) {
            rowsAtDrop = model().sensor(2).measurementCount;
            sensor.config().faults.dropAfterFrames = 0; // once is enough here
        }
        if (rowsAtDrop >= 0 && model().sensor(2).measurementCount >= rowsAtDrop + RowsAfterReturn)
            m_run->menu().runStop->trigger();
    });
    watch.start(10);
    const StopAfter giveUp(m_run->menu(), 6 * Patience);
    m_run->run();

    QCOMPARE(sensor.engine().outputStarts(), 2);
    // 50 frames: three set-up replies, then the measurements; the last may come with the drop.
    QVERIFY2(rowsAtDrop >= 46 && rowsAtDrop <= 47, qPrintable(QString::number(rowsAtDrop)));
    const QByteArrayList rows = dataRowsOf(m_run->dataFile(2));
    QVERIFY(rows.size() >= rowsAtDrop + RowsAfterReturn);
    QCOMPARE(readFile(m_run->dataFile(2)).count("Date\tTime\t"), 1);
    // The frames before the drop, then those of the new connection: the sensor's counter goes on.
    const QByteArrayList before = rows.mid(0, qsizetype(rowsAtDrop));
    const QByteArrayList after = rows.mid(qsizetype(rowsAtDrop));
    QVERIFY2(framesMissing(before).isEmpty(), qPrintable(framesMissing(before)));
    QVERIFY2(framesMissing(after).isEmpty(), qPrintable(framesMissing(after)));
    QVERIFY(after.first().trimmed().split('\t').last().toInt() >
            before.last().trimmed().split('\t').last().toInt());
    QCOMPARE(status(2), QStringLiteral("SIM 2"));
    QVERIFY2(rowsLost().isEmpty(), qPrintable(rowsLost()));
}

// The station program streams from a sensor that goes away and comes back mute: the station's
// retry has connected and waits for the identification when SIGTERM comes. The program ends
// with exit code 0 and every row it collected is in the file.
void FaultTableTest::terminationSignalDuringARetry() {
    QTemporaryDir directory;
    const QString dataDirectory = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dataDirectory));
    const QString data = dataDirectory + QStringLiteral("/_Line 1.dat");
    QSettings(model::StationSettings::filePath(directory.path()), QSettings::IniFormat)
        .setValue(QLatin1String(model::StationSettings::ReconnectSecondsKey), 1);

    SensorConfig config;
    config.rateHz = 100;
    config.faults.dropDownMs = 200;
    const std::unique_ptr<SimulatedSensor> sensor = startSensor(config);
    const QString configuration =
        writeRunConfiguration(directory.filePath(QStringLiteral("run.cfg")), {sensor->tcpPort()},
                              dataDirectory, Streaming, 0, 0);
    QProcess process;
    startStationProgram(process, directory.path(), configuration);
    QTimer look;
    look.start(10);
    QVERIFY(ui::waitUntil([&] { return dataRowsOf(data).size() >= 20; },
                          ui::Deadline::in(3 * Patience)));
    const int requestsBefore = sensor->engine().requestsReceived();
    sensor->config().faults.silent = true;
    sensor->goAway();
    QVERIFY(ui::waitUntil([&] { return !sensor->isAway(); }, ui::Deadline::in(Patience)));
    const qsizetype rowsBefore = dataRowsOf(data).size();
    // The retry has connected and asked for the identification; the mute sensor keeps it waiting.
    QVERIFY(ui::waitUntil(
        [&] {
            return sensor->hasClient() && sensor->engine().requestsReceived() >= requestsBefore + 2;
        },
        ui::Deadline::in(3 * Patience)));
    process.terminate(); // SIGTERM
    QVERIFY(ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                          ui::Deadline::in(3 * Patience)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArrayList rows = dataRowsOf(data);
    QCOMPARE(rows.size(), rowsBefore);
    QVERIFY(readFile(data).endsWith("\t\r\n"));
}

void FaultTableTest::unwritableOutputDirectoryStopsTheStart() {
    // A directory below a regular file cannot be made, whoever runs the test.
    QFile plain(m_run->testStation.programDirectory() + QStringLiteral("/plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    window().panels.outputFilePanel()->directory->setText(plain.fileName() +
                                                          QStringLiteral("/data"));
    SimulatedSensor& sensor = m_run->addSensor(1, Transport::Tcp);
    const ui::MainMenuBar& menu = m_run->menu();
    ui::setDimmed(menu.print, true); // a state of its own that the run must put back
    m_run->testStation.popups.acknowledgeMessage();
    m_run->run();

    const auto& records = m_run->testStation.popups.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].title, QStringLiteral("ATTENTION!"));
    // The first line as it always was; then the file and the system's reason.
    const QStringList lines = records[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Can not create Output File."));
    const QString failedFile = model().sensor(1).dataFileName;
    QVERIFY(failedFile.startsWith(plain.fileName() + QStringLiteral("/data/")));
    QVERIFY2(lines[1].startsWith(failedFile + QStringLiteral(": ")), qPrintable(lines[1]));
    QVERIFY(lines[1].size() > failedFile.size() + 2);
    QVERIFY(!model().runReachedLoop());
    QCOMPARE(sensor.engine().requestsReceived(), SetUpRequests);
    QVERIFY(ui::waitUntil([&] { return !sensor.hasClient(); }, ui::Deadline::in(Patience)));
    QVERIFY(!ui::isDimmed(menu.runStart));
    QVERIFY(ui::isDimmed(menu.runPause));
    QVERIFY(ui::isDimmed(menu.runStop));
    QVERIFY(!ui::isDimmed(menu.file));
    QVERIFY(!ui::isDimmed(menu.configure));
    QVERIFY(ui::isDimmed(menu.print));
}

// A directory takes the data file's place for two cycles: the station notices that its file went
// away, tells it once (without holding the run), counts the two rows it cannot write, and goes
// on in the same file once it is back.
void FaultTableTest::dataFileThatBecomesUnwritableIsToldAndCounted() {
    constexpr int Cycles = 6;
    m_run->addSensor(1, Transport::Tcp);
    SimulatedSensor& sensor = m_run->addSensor(2, Transport::Tcp);
    const QString file = m_run->dataFile(2);
    const QString aside = file + QStringLiteral(".aside");
    // A directory takes the file's place for the second and third measurements.
    bool blocked = false;
    bool restored = false;
    onRequest(this, sensor, SetUpRequests + 2,
              [&] { blocked = QFile::rename(file, aside) && QDir().mkdir(file); });
    onRequest(this, sensor, SetUpRequests + 4,
              [&] { restored = QDir().rmdir(file) && QFile::rename(aside, file); });
    m_run->setRecordMode(Counted, 0, Cycles);
    m_run->run();

    QVERIFY(blocked);
    QVERIFY(restored);
    QCOMPARE(model().sensor(2).measurementCount, Cycles);
    QCOMPARE(model().sensor(2).lostRows, 2);
    QCOMPARE(dataRowsOf(file).size(), Cycles - 2);
    QCOMPARE(readFile(file).count("Date\tTime\t"), 1);
    QCOMPARE(dataRowsOf(m_run->dataFile(1)).size(), Cycles);
    QCOMPARE(model().sensor(1).lostRows, 0);
    const auto& records = m_run->testStation.popups.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].kind, ui::PopupKind::Notice);
    QVERIFY2(records[0].text.contains(file) && records[0].text.contains(QStringLiteral("moved")),
             qPrintable(records[0].text));
    QVERIFY2(records[1].text.contains(QStringLiteral("Line 2: 2 rows not written")),
             qPrintable(records[1].text));
}

void FaultTableTest::garbageStartUpFilesAreSurvived() {
    m_run = std::make_unique<SimulatedRun>();
    QRandomGenerator random(5);
    for (const char* name : {"StartupFile.cfg", "pwprt.zip"}) {
        QByteArray bytes(4096, '\0');
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        QFile file(QDir(m_run->testStation.programDirectory()).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    // The damaged password file is reported; the configuration file is read for what it holds.
    m_run->testStation.popups.acknowledgeMessage();
    QVERIFY(m_run->start());
    QCOMPARE(m_run->testStation.popups.records().size(), 1);
    QVERIFY(m_run->testStation.popups.records()[0].text.contains(QStringLiteral("pwprt.zip")));
    QVERIFY(!ui::isDimmed(m_run->menu().configure));
    // A run still works, whatever state the files left the menus in.
    m_run->addSensor(1, Transport::Tcp);
    m_run->run();
    QCOMPARE(dataRowsOf(m_run->dataFile(1)).size(), 3);
}

void FaultTableTest::terminationSignalInEveryPhase_data() {
    QTest::addColumn<RunPhase>("phase");
    QTest::newRow("connecting to a silent sensor") << RunPhase::Connecting;
    QTest::newRow("waiting for the next cycle") << RunPhase::WaitingForTick;
    QTest::newRow("paused") << RunPhase::Paused;
    QTest::newRow("streaming") << RunPhase::Streaming;
}

void FaultTableTest::terminationSignalInEveryPhase() {
    QFETCH(RunPhase, phase);
    if (phase == RunPhase::Paused)
        QSKIP("only the Run menu pauses a run; a program run from outside cannot reach it");
    QTemporaryDir directory;
    const QString dataDirectory = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dataDirectory));
    const QString data = dataDirectory + QStringLiteral("/_Line 1.dat");

    SensorConfig config;
    config.faults.silent = phase == RunPhase::Connecting;
    config.rateHz = 100;
    const std::unique_ptr<SimulatedSensor> sensor = startSensor(config);
    const RecordMode mode = phase == RunPhase::Streaming        ? Streaming
                            : phase == RunPhase::WaitingForTick ? Continuous
                                                                : Counted;
    // A long interval keeps the polling run in its wait for the tick after the first row.
    const QString configuration =
        writeRunConfiguration(directory.filePath(QStringLiteral("run.cfg")), {sensor->tcpPort()},
                              dataDirectory, mode, phase == RunPhase::WaitingForTick ? 5 : 0, 3);

    QProcess process;
    startStationProgram(process, directory.path(), configuration);
    const auto phaseReached = [&] {
        switch (phase) {
        case RunPhase::Connecting:
            return sensor->engine().requestsReceived() >= 2; // the identification order
        case RunPhase::WaitingForTick:
            return dataRowsOf(data).size() >= 1;
        default:
            return dataRowsOf(data).size() >= 20;
        }
    };
    // The rows appear without an event here; a timer makes the wait look at the file often.
    QTimer look;
    look.start(10);
    QVERIFY(ui::waitUntil(phaseReached, ui::Deadline::in(3 * Patience)));
    process.terminate(); // SIGTERM
    QVERIFY(ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                          ui::Deadline::in(3 * Patience)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(ui::waitUntil([&] { return !sensor->hasClient(); }, ui::Deadline::in(Patience)));
    QVERIFY(!sensor->engine().continuousOutput());
    if (phase == RunPhase::Connecting) {
        QVERIFY(!QFile::exists(data));
    } else {
        QVERIFY(readFile(data).endsWith("\t\r\n"));
        if (phase == RunPhase::WaitingForTick)
            QCOMPARE(dataRowsOf(data).size(), 1);
    }
}

void FaultTableTest::terminationSignalDuringSetUpSendsNothingMore_data() {
    QTest::addColumn<RecordMode>("mode");
    QTest::addColumn<int>("signalAfterRequest");
    QTest::newRow("identification under way") << Counted << 2;
    QTest::newRow("set-up read under way, streaming") << Streaming << 3;
}

// A slow sensor keeps the set-up waiting for its replies. A signal then ends every wait at once:
// no order follows it but the stop of continuous output, and a run that never began its loop
// ends the unattended program with exit code 1 and no data file.
void FaultTableTest::terminationSignalDuringSetUpSendsNothingMore() {
    QFETCH(RecordMode, mode);
    QFETCH(int, signalAfterRequest);
    QTemporaryDir directory;
    const QString dataDirectory = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dataDirectory));

    SensorConfig config;
    config.faults.delayMs = 1000;
    const std::unique_ptr<SimulatedSensor> sensor = startSensor(config);
    const QString configuration =
        writeRunConfiguration(directory.filePath(QStringLiteral("run.cfg")), {sensor->tcpPort()},
                              dataDirectory, mode, 0, 3);
    QProcess process;
    startStationProgram(process, directory.path(), configuration,
                        {QStringLiteral("--quit-when-done")});
    QList<quint16> ordersAfterSignal;
    bool signalled = false;
    connect(sensor.get(), &SimulatedSensor::requestReceived, this, [&](quint16 order) {
        if (signalled)
            ordersAfterSignal << order;
        else if (sensor->engine().requestsReceived() == signalAfterRequest)
            QTimer::singleShot(0, this, [&] {
                signalled = true;
                process.terminate(); // SIGTERM
            });
    });
    QVERIFY(ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                          ui::Deadline::in(3 * Patience)));
    QVERIFY(signalled);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // Whatever the program sent reaches the sensor before its connection ends.
    QVERIFY(ui::waitUntil([&] { return !sensor->hasClient(); }, ui::Deadline::in(Patience)));
    QVERIFY2(ordersAfterSignal.isEmpty() || ordersAfterSignal == QList<quint16>{50},
             qPrintable(QString::number(ordersAfterSignal.size())));
    QVERIFY(!sensor->engine().continuousOutput());
    QVERIFY(QDir(dataDirectory).isEmpty());
}

QTEST_MAIN(FaultTableTest)
#include "tst_faulttable.moc"
