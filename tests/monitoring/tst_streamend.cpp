// The end of a stream loses nothing: eight sensors streaming as fast as their lines go, stopped
// from the Run menu or by SIGTERM to the station program; every frame a sensor sent before the
// stop of continuous output reached it is a row of its data file, whole and in order.

#include "MeasurementRows.h"
#include "SimulatedRun.h"
#include "ui/panels/MainPanel.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using simulator::SensorConfig;
using simulator::SimulatedSensor;
using Transport = SensorConfig::Transport;

namespace {

// A serial line at 115200 baud is full at 320 frames a second (36 bytes, 10 bits a byte), handed
// over in a UART's 8-byte pieces; a TCP sensor streams at 1,000 frames a second.
constexpr double SerialLineFullHz = 320;
constexpr double TcpRateHz = 1000;
constexpr int UartPieceBytes = 8;
// Rows every file must hold before the stop: the stream is well under way on every line.
constexpr int RowsBeforeStop = 600;

SensorConfig streamingSensor(Transport transport) {
    SensorConfig config;
    config.transport = transport;
    config.uartPieceBytes = UartPieceBytes;
    config.rateHz = transport == Transport::Pty ? SerialLineFullHz : TcpRateHz;
    return config;
}

// Compares sensor n's data file with what its sensor sent: as many rows as streamed frames, each
// one whole frame, none missing in between.
QStringList lossesOf(int n, const QString& dataFile, int framesSent) {
    const QByteArrayList rows = dataRowsOf(dataFile);
    QStringList faults = rowFaultsOf(n, rows);
    if (rows.size() != framesSent)
        faults << QStringLiteral("sensor %1: %2 rows for %3 frames sent")
                      .arg(n)
                      .arg(rows.size())
                      .arg(framesSent);
    return faults;
}

void verifyNoLosses(const QStringList& faults) {
    for (const QString& fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.value(0)));
}

void addTransports() {
    QTest::addColumn<Transport>("transport");
    QTest::newRow("serial, full lines at 115200 baud") << Transport::Pty;
    QTest::newRow("TCP, 1000 frames/s") << Transport::Tcp;
}

} // namespace

class StreamEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopTakesEveryFrameSent_data() { addTransports(); }
    void stopTakesEveryFrameSent();
    void terminationSignalTakesEveryFrameSent_data() { addTransports(); }
    void terminationSignalTakesEveryFrameSent();
};

void StreamEndTest::stopTakesEveryFrameSent() {
    QFETCH(Transport, transport);
    SimulatedRun run;
    QVERIFY(run.start());
    run.putSensorsOnAThreadOfTheirOwn();
    for (int n = 1; n <= station::SensorCount; ++n)
        run.addSensor(n, transport, streamingSensor(transport));
    run.setRecordMode(Streaming, 0, 0);
    for (int item = 1; item <= station::DataItemCount; ++item)
        run.saveValue(static_cast<station::DataItem>(item));

    const auto everyFileUnderWay = [&] {
        for (int n = 1; n <= station::SensorCount; ++n)
            if (dataRowsOf(run.dataFile(n)).size() < RowsBeforeStop)
                return false;
        return true;
    };
    // Start returns at once or once the run has ended: it is chosen from the event loop.
    QTimer::singleShot(0, run.window.panels.mainWindow(), [&] { run.menu().runStart->trigger(); });
    QVERIFY(ui::waitUntil(everyFileUnderWay, ui::Deadline::in(RunPatience)));
    run.menu().runStop->trigger();
    QVERIFY(ui::waitUntil([&] { return !ui::isDimmed(run.menu().runStart); },
                          ui::Deadline::in(Patience)));

    QStringList faults;
    for (int n = 1; n <= station::SensorCount; ++n)
        faults << lossesOf(n, run.dataFile(n), run.streamedFramesSent(n));
    verifyNoLosses(faults);
}

void StreamEndTest::terminationSignalTakesEveryFrameSent() {
    QFETCH(Transport, transport);
    QTemporaryDir directory;
    const QString dataDirectory = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dataDirectory));
    SensorThread sensorThread;
    std::vector<std::unique_ptr<SimulatedSensor>> sensors;
    const auto cleanUp = qScopeGuard([&] { sensorThread.run([&] { sensors.clear(); }); });
    std::vector<SimulatedSensor*> reached;
    for (int n = 1; n <= station::SensorCount; ++n) {
        SensorConfig config = streamingSensor(transport);
        config.baud = transport == Transport::Pty ? 115200 : 0;
        config.seed = quint32(n);
        sensorThread.run([&] { sensors.push_back(startSensor(config)); });
        reached.push_back(sensors.back().get());
    }
    QList<int> everyValue;
    for (int item = 1; item <= station::DataItemCount; ++item)
        everyValue << item;
    const QString configuration =
        writeRunConfiguration(directory.filePath(QStringLiteral("run.cfg")), directory.path(),
                              reached, dataDirectory, Streaming, 0, 0, everyValue);
    const auto dataFile = [&](int n) {
        return dataDirectory + QStringLiteral("/_Line %1.dat").arg(n);
    };

    QProcess station;
    station.setProgram(QStringLiteral(TINTAVO5_MONITOR));
    station.setArguments({QStringLiteral("--program-dir"), directory.path(),
                          QStringLiteral("--config"), configuration, QStringLiteral("--start")});
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start();
    QTimer look; // the sensors live elsewhere: this thread wakes to look at the files
    look.start(20);
    const auto everyFileUnderWay = [&] {
        for (int n = 1; n <= station::SensorCount; ++n)
            if (dataRowsOf(dataFile(n)).size() < RowsBeforeStop)
                return false;
        return true;
    };
    QVERIFY(ui::waitUntil(everyFileUnderWay, ui::Deadline::in(RunPatience)));
    station.terminate(); // SIGTERM
    QVERIFY(ui::waitUntil([&] { return station.state() == QProcess::NotRunning; },
                          ui::Deadline::in(3 * Patience)));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);

    QStringList faults;
    for (int n = 1; n <= station::SensorCount; ++n) {
        int sent = 0;
        sensorThread.run([&] { sent = sensors[std::size_t(n - 1)]->streamedFramesSent(); });
        faults << lossesOf(n, dataFile(n), sent);
    }
    verifyNoLosses(faults);
}

QTEST_MAIN(StreamEndTest)
#include "tst_streamend.moc"
