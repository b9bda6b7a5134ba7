// Eight serial sensors that keep their lines full at 115200 baud, 320 frames a second each in a
// UART's 8-byte pieces, while the station shows every measurement and records it: no data file
// may lack frames between its first and its last row.

#include "MeasurementRows.h"
#include "SimulatedRun.h"
#include "ui/panels/MainPanel.h"
#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QTest>
#include <QTimer>

using simulator::SensorConfig;

namespace {

// A frame of 36 bytes takes 3.125 ms at 115200 baud: 320 frames a second keep the line busy.
constexpr double LineFullRateHz = 320;
constexpr int UartPieceBytes = 8;
// Seconds of streaming; long enough to see a loss that comes in about one of four runs of 13 s.
constexpr int DefaultStreamSeconds = 15;
const char* const StreamSecondsVariable = "TINTAVO5_LINERATE_SECONDS";

int streamSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(StreamSecondsVariable, &ok);
    return ok && seconds > 0 ? seconds : DefaultStreamSeconds;
}

} // namespace

class SerialLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eightFullLinesLoseNoFrames();
};

void SerialLineTest::eightFullLinesLoseNoFrames() {
    SimulatedRun run;
    QVERIFY(run.start());
    run.putSensorsOnAThreadOfTheirOwn();
    SensorConfig config;
    config.uartPieceBytes = UartPieceBytes;
    config.rateHz = LineFullRateHz;
    for (int n = 1; n <= station::SensorCount; ++n)
        run.addSensor(n, SensorConfig::Transport::Pty, config);
    run.setRecordMode(Streaming, 0, 0);
    // Every value becomes a column: a row then tells its frame counter (Free 1) and whether it is
    // one whole frame (Free 2).
    for (int item = 1; item <= station::DataItemCount; ++item)
        run.saveValue(static_cast<station::DataItem>(item));
    QVERIFY(run.window.panels.mainWindow()->isVisible());

    // Whether the Run menu's Start returns at once or only when the run has ended, the run is
    // started from the event loop, stopped by a timer once it has streamed long enough, and over
    // when Start can be chosen again.
    const int seconds = streamSeconds();
    QObject context;
    bool stopped = false;
    bool streamed = false;
    const auto stop = [&] {
        if (!stopped) {
            stopped = true;
            run.menu().runStop->trigger();
        }
    };
    QTimer looping;
    looping.setInterval(50);
    connect(&looping, &QTimer::timeout, &context, [&] {
        if (!run.model.runLooping())
            return;
        looping.stop();
        streamed = true;
        QTimer::singleShot(seconds * 1000, &context, stop);
    });
    looping.start();
    // A run that never gets going is stopped all the same.
    QTimer::singleShot(int((seconds + 3 * Patience) * 1000), &context, stop);
    QTimer::singleShot(0, &context, [&] { run.menu().runStart->trigger(); });
    QTRY_VERIFY_WITH_TIMEOUT(stopped && !ui::isDimmed(run.menu().runStart),
                             int((seconds + 6 * Patience) * 1000));
    QVERIFY2(streamed, "the run never reached its loop");

    QStringList failures;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const QByteArrayList rows = dataRowsOf(run.dataFile(n));
        qInfo("sensor %d: %lld rows", n, static_cast<long long>(rows.size()));
        // Far fewer rows than the line carried is a loss of its own, wherever it happened.
        if (rows.size() < seconds * LineFullRateHz / 2)
            failures << QStringLiteral("sensor %1: only %2 rows in %3 s")
                            .arg(n)
                            .arg(rows.size())
                            .arg(seconds);
        failures << rowFaultsOf(n, rows);
    }
    // A message of the test is cut short: every fault gets a line of its own.
    for (const QString& failure : failures)
        qWarning("%s", qPrintable(failure));
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 faults in the data files (listed "
                                                           "above), the first: %2")
                                                .arg(failures.size())
                                                .arg(failures.value(0))));
}

QTEST_MAIN(SerialLineTest)
#include "tst_serialline.moc"
