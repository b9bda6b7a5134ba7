// Whole measurement runs of the station against eight simulated sensors, on the display server
// QT_QPA_PLATFORM names (offscreen, or xcb under X): streaming over TCP as fast as the connections
// allow, streaming over paced pseudo-terminals, polling once a second, and the cost of showing and
// recording one measurement. Prints figures only.

#include "BenchStation.h"
#include "MicroTiming.h"
#include "MosquittoBroker.h"
#include "app/StationPublishing.h"
#include "model/StationSettings.h"
#include "monitoring/DataFile.h"
#include "presentation/LiveDisplay.h"
#include "publish/SparkplugNode.h"
#include "sparkplug_b.pb.h"
#include "station/Measurement.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Waiting.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

using bench::BenchStation;
using bench::fixed;
using bench::SensorRack;
using bench::Usage;
using simulator::SensorConfig;
using station::RecordMode;

namespace {

constexpr int Sensors = station::SensorCount;
constexpr int TickMs = 20; // how often a streaming run's progress is looked at
// A polling run is looked at less often: the benchmark's own look costs the station's thread a
// wake-up, which would count against the idle figures.
constexpr int PollingTickMs = 250;
constexpr double SettleSeconds = 1; // streaming before the measured window opens
// The serial case: 36-byte frames at 320 a second keep a 115200-baud line exactly full.
constexpr double PtyLineFullRateHz = 320;
constexpr int PtyUartPieceBytes = 8;
constexpr double PtyShownSeconds = 20; // the serial run with its views shown measures at least this

struct Options {
    double streamSeconds = 10;
    double idleSeconds = 10;
    int repetitions = 20000;
    QStringList parts;
};

// The figures that the station's targets are set for, gathered from the parts that ran.
struct Summary {
    std::optional<double> tcpShown, tcpHidden;
    std::optional<double> ptyRecordedPercent;
    std::optional<qsizetype> ptyStitched, ptyMissing;
    std::optional<double> ptyCpuPercent;
    std::optional<double> pollingCpuPercent;
    std::optional<double> intervalZeroCpuUs, intervalZeroCpuPercent;
    std::optional<double> signalToExitSeconds;
    std::optional<double> publishShareQos0, publishShareQos1;
    std::optional<double> pacedTcpCpuPercent, pacedPublishedCpuPercent, pacedDeliveredPercent;
    std::optional<double> pacedSparkplugCpuPercent, pacedSparkplugRebuiltPercent;
    std::optional<double> syncCostPercent;
};

// What one measured window of a run saw.
struct Window {
    Usage start, end;
    double takenAtStart = 0, takenAtEnd = 0;
    qint64 sentAtStart = 0, sentAtEnd = 0;

    double wall() const { return end.wall - start.wall; }
    double taken() const { return takenAtEnd - takenAtStart; }
    qint64 sent() const { return sentAtEnd - sentAtStart; }
    double processCpuPerSecond() const { return (end.processCpu - start.processCpu) / wall(); }
    double stationCpuPerSecond() const { return (end.threadCpu - start.threadCpu) / wall(); }
    // The process less the simulated sensors' threads.
    double stationProcessCpuPerSecond() const {
        return (end.stationCpu - start.stationCpu) / wall();
    }
    double stationWakesPerSecond() const {
        return double(end.threadWakes - start.threadWakes) / wall();
    }
    double stationPassesPerSecond() const {
        return double(end.threadPasses - start.threadPasses) / wall();
    }
    double publishingCpuPerSecond() const {
        return (end.publishingCpu - start.publishingCpu) / wall();
    }
    double publishingWakesPerSecond() const {
        return double(end.publishingWakes - start.publishingWakes) / wall();
    }
};

// Runs the station until `seconds` of looping after the settling time have been measured.
Window measureRun(BenchStation& station, const SensorRack& rack, double settle, double seconds,
                  int tickMs = TickMs) {
    Window window;
    std::optional<double> loopingSince;
    bool open = false;
    station.run(
        [&] {
            if (!station.looping())
                return;
            const double now = ui::monotonicSeconds();
            if (!loopingSince)
                loopingSince = now;
            if (!open && now - *loopingSince >= settle) {
                open = true;
                window.sentAtStart = rack.framesSent();
                window.takenAtStart = station.measurements();
                window.start = bench::usageNow();
                bench::startCountingInstructions();
            } else if (open && now - window.start.wall >= seconds) {
                bench::stopCountingInstructions();
                window.sentAtEnd = rack.framesSent();
                window.takenAtEnd = station.measurements();
                window.end = bench::usageNow();
                station.stop();
            }
        },
        tickMs);
    return window;
}

SensorRack& fillRack(SensorRack& rack, BenchStation& station, SensorConfig config) {
    for (int n = 1; n <= Sensors; ++n) {
        config.seed = quint32(n);
        config.identification = QStringLiteral("SIM %1").arg(n);
        rack.add(config);
        station.attach(n, rack, n - 1, config.transport, station::BaudRate::Baud115200);
    }
    return rack;
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("NO");
}

// One way of running the flood: everything as the station does it, or with a part taken away.
struct FloodVariant {
    QString name;
    bool painting = true;
    bool saving = true;
    std::optional<int> syncSeconds; // [Run] SyncSeconds; none: the default
};

struct FloodResult {
    Window window;
    long peakRssKiB = 0;
    qsizetype rows = 0;
    bool rowsMatch = false;
    int popupFailures = 0;

    double perSecond() const { return window.taken() / window.wall(); }
};

FloodResult tcpFlood(const FloodVariant& variant, double seconds) {
    BenchStation station;
    SensorRack rack;
    SensorConfig config;
    config.transport = SensorConfig::Transport::Tcp;
    config.flood = true;
    fillRack(rack, station, config);
    station.setRecordMode(RecordMode::Streaming, 0, 0);
    station.setSaving(variant.saving);
    if (variant.syncSeconds)
        station.setSyncSeconds(*variant.syncSeconds);
    if (!variant.painting)
        station.hideWindows();
    FloodResult result;
    result.window = measureRun(station, rack, SettleSeconds, seconds);
    result.peakRssKiB = bench::peakRssKiB();
    result.rows = station.rowsWritten(&result.rowsMatch);
    result.popupFailures = station.popupFailures();
    return result;
}

void tcpFlood(const Options& options, Summary& summary) {
    const FloodResult r =
        tcpFlood({QStringLiteral("as the station runs"), true, true, {}}, options.streamSeconds);
    const Window& w = r.window;
    bench::printTable(
        QStringLiteral("Mode 2 over TCP, 8 sensors sending as fast as TCP allows, data saving on "
                       "(%1 s measured after %2 s of streaming)")
            .arg(fixed(w.wall(), 1), fixed(SettleSeconds, 0)),
        {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("target")},
        {{QStringLiteral("frames taken per second, all sensors"), fixed(r.perSecond(), 0),
          QStringLiteral(">= 50000")},
         {QStringLiteral("frames taken per second, per sensor"), fixed(r.perSecond() / Sensors, 0),
          QString()},
         {QStringLiteral("station thread CPU s per s"), fixed(w.stationCpuPerSecond(), 3),
          QString()},
         {QStringLiteral("process CPU s per s (all threads)"), fixed(w.processCpuPerSecond(), 3),
          QString()},
         {QStringLiteral("peak RSS (MiB)"), fixed(r.peakRssKiB / 1024.0, 1), QString()},
         {QStringLiteral("rows written in the whole run"), QString::number(r.rows), QString()},
         {QStringLiteral("rows = frames taken, every sensor"), yesNo(r.rowsMatch),
          QStringLiteral("yes")},
         {QStringLiteral("unexpected popups"), QString::number(r.popupFailures),
          QStringLiteral("0")}});

    // Where the time goes: the same flood with the painting and then also the saving taken away.
    const double seconds = std::min(options.streamSeconds, 5.0);
    QList<QStringList> rows;
    for (const FloodVariant& variant :
         {FloodVariant{QStringLiteral("windows hidden (no painting)"), false, true, {}},
          FloodVariant{QStringLiteral("windows hidden, data saving off"), false, false, {}}}) {
        const FloodResult v = tcpFlood(variant, seconds);
        if (!variant.painting && variant.saving)
            summary.tcpHidden = v.perSecond();
        rows << QStringList{variant.name, fixed(v.perSecond(), 0),
                            fixed(v.window.stationCpuPerSecond(), 3),
                            fixed(v.window.processCpuPerSecond(), 3),
                            fixed(v.window.wall() / v.window.taken() * 1e6, 1)};
    }
    summary.tcpShown = r.perSecond();
    rows.prepend({QStringLiteral("as the station runs (above)"), fixed(r.perSecond(), 0),
                  fixed(w.stationCpuPerSecond(), 3), fixed(w.processCpuPerSecond(), 3),
                  fixed(w.wall() / w.taken() * 1e6, 1)});
    bench::printTable(
        QStringLiteral("Mode 2 over TCP, where the time goes (variants measured %1 s each)")
            .arg(fixed(seconds, 0)),
        {QStringLiteral("variant"), QStringLiteral("frames/s"), QStringLiteral("station CPU s/s"),
         QStringLiteral("process CPU s/s"), QStringLiteral("wall us per frame")},
        rows);
}

// The flood (views hidden, so that the data path weighs most) with the data files synced once a
// second against never. The two take turns, each turn in the other order, so that a machine that
// gets busier or quieter hurts both alike; the figure is the median of the turns' costs.
void syncCost(const Options& options, Summary& summary) {
    constexpr int Turns = 4;
    const double seconds = std::min(options.streamSeconds, 5.0);
    QList<QStringList> rows;
    // Per turn: frames/s lost, and frames per CPU second of the station's thread lost. The second
    // does not move with how much of the machine others take.
    std::vector<double> costs;
    std::vector<double> efficiencyCosts;
    const auto cost = [](double never, double synced) {
        return never > 0 ? 100.0 * (never - synced) / never : 0;
    };
    const auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    };
    for (int turn = 1; turn <= Turns; ++turn) {
        std::array<double, 2> perSecond{}; // SyncSeconds 0 and 1
        std::array<double, 2> perCpuSecond{};
        for (const int sync : turn % 2 == 1 ? std::array{0, 1} : std::array{1, 0}) {
            const FloodResult r =
                tcpFlood({QStringLiteral("SyncSeconds=%1").arg(sync), false, true, sync}, seconds);
            const double cpu = r.window.stationCpuPerSecond();
            perSecond.at(std::size_t(sync)) = r.perSecond();
            perCpuSecond.at(std::size_t(sync)) = cpu > 0 ? r.perSecond() / cpu : 0;
            rows << QStringList{QStringLiteral("SyncSeconds=%1, turn %2").arg(sync).arg(turn),
                                fixed(r.perSecond(), 0),
                                fixed(cpu, 3),
                                fixed(perCpuSecond.at(std::size_t(sync)), 0),
                                fixed(r.window.processCpuPerSecond(), 3),
                                yesNo(r.rowsMatch)};
        }
        costs.push_back(cost(perSecond[0], perSecond[1]));
        efficiencyCosts.push_back(cost(perCpuSecond[0], perCpuSecond[1]));
    }
    summary.syncCostPercent = median(costs);
    rows << QStringList{QStringLiteral("cost of syncing once a second (%), median of the turns"),
                        fixed(*summary.syncCostPercent, 1),
                        QString(),
                        fixed(median(efficiencyCosts), 1),
                        QString(),
                        QString()};
    bench::printTable(
        QStringLiteral("Mode 2 over TCP as fast as TCP allows, windows hidden, data files synced "
                       "once a second or never (%1 s measured each)")
            .arg(fixed(seconds, 0)),
        {QStringLiteral("run"), QStringLiteral("frames/s"),
         QStringLiteral("station thread CPU s/s"),
         QStringLiteral("frames per station thread CPU s"), QStringLiteral("process CPU s/s"),
         QStringLiteral("rows = frames taken")},
        rows);
}

// Mode 2 over TCP with every frame published to a mosquitto broker on loopback, against the same
// flood with publishing off. A mosquitto_sub in a process of its own writes the topic of every
// measurement the broker delivers to a file; the figures count its lines.
struct PublishedFlood {
    double perSecond = 0;
    double taken = 0; // measurements in the whole run
    quint64 dropped = 0;
    qint64 delivered = 0;
    double stationCpu = 0; // the process less the simulated sensors, s per s
    double guiCpu = 0;     // the station's own (GUI) thread, s per s
    double guiWakesPerSecond = 0;
    double guiPassesPerSecond = 0;
    double publishingCpu = 0; // the publishing thread, s per s
    double publishingWakesPerSecond = 0;
};

const QString BenchPrefix = QStringLiteral("bench/station");
constexpr int PacedRateHz = 1000; // frames per second of each sensor at a real line's pace
const QString ProbeTopic = BenchPrefix + QStringLiteral("/probe");
const QString BenchGroup = QStringLiteral("Bench");
const QString BenchNode = QStringLiteral("station");

// The measurements a Sparkplug B subscriber rebuilds from the DDATA it got: a file of
// "<topic> <hex payload>" lines, each Record metric one measurement.
qint64 sparkplugMeasurementsIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 measurements = 0;
    org::eclipse::tahu::protobuf::Payload payload;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space < 0 || !line.contains("/DDATA/"))
            continue;
        const QByteArray device = "sensor"; // the topic's last level: sensor<n>
        const qsizetype number = line.lastIndexOf('/', space) + 1 + device.size();
        const int sensor = line.mid(number, space - number).toInt();
        const QByteArray bytes = QByteArray::fromHex(line.mid(space + 1));
        if (!payload.ParseFromArray(bytes.constData(), int(bytes.size())))
            continue;
        const quint64 record =
            publish::SparkplugNode::alias(sensor, publish::SparkplugNode::DeviceMetric::Record);
        for (const auto& metric : payload.metrics())
            measurements += metric.alias() == record ? 1 : 0;
    }
    return measurements;
}

// Sensors stream as fast as TCP allows, or at rateHz each when it is given.
// With sparkplug, the station publishes Sparkplug B alone (Json=0), and the subscriber gets the
// DDATA of every sensor.
PublishedFlood publishedFlood(const MosquittoBroker* broker, int qos, double seconds,
                              std::optional<double> rateHz = {}, bool sparkplug = false) {
    BenchStation station;
    SensorRack rack;
    SensorConfig config;
    config.transport = SensorConfig::Transport::Tcp;
    config.flood = !rateHz;
    if (rateHz)
        config.rateHz = *rateHz;
    fillRack(rack, station, config);
    station.setRecordMode(RecordMode::Streaming, 0, 0);

    QTemporaryDir directory;
    const QString received = directory.filePath(QStringLiteral("received.txt"));
    QProcess subscriber;
    std::unique_ptr<app::StationPublishing> publishing;
    if (broker) {
        const QString port = QString::number(broker->port());
        // A retained probe arrives right after the subscription: then it is in place.
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-p"), port, QStringLiteral("-r"), QStringLiteral("-t"),
                           ProbeTopic, QStringLiteral("-m"), QStringLiteral("probe")});
        subscriber.setStandardOutputFile(received);
        subscriber.start(
            QStringLiteral("stdbuf"),
            {QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"), QStringLiteral("-p"), port,
             QStringLiteral("-q"), QString::number(qos), QStringLiteral("-t"),
             sparkplug ? QStringLiteral("spBv1.0/%1/DDATA/%2/+").arg(BenchGroup, BenchNode)
                       : BenchPrefix + QStringLiteral("/sensor/+/measurement"),
             QStringLiteral("-t"), ProbeTopic, QStringLiteral("-F"),
             sparkplug ? QStringLiteral("%t %x") : QStringLiteral("%t")});
        ui::waitUntil([&] { return linesEndingIn(received, ProbeTopic.toUtf8()) > 0; },
                      ui::Deadline::in(10));
        QFile settings(model::StationSettings::filePath(station.model().settingsDirectory()));
        if (!settings.open(QIODevice::WriteOnly))
            std::abort();
        settings.write(QStringLiteral("[Mqtt]\nBroker=%1\nTopicPrefix=%2\nQos=%3\n")
                           .arg(broker->url(), BenchPrefix)
                           .arg(qos)
                           .toUtf8());
        if (sparkplug)
            settings.write(QStringLiteral("Json=0\n[Sparkplug]\nGroupId=%1\nEdgeNodeId=%2\n")
                               .arg(BenchGroup, BenchNode)
                               .toUtf8());
        settings.close();
        publishing = std::make_unique<app::StationPublishing>(station.window());
        publishing->start();
        ui::waitUntil(
            [&] { return publishing->publisher().state() == publish::Publisher::State::Connected; },
            ui::Deadline::in(10));
    }
    const Window w = measureRun(station, rack, SettleSeconds, seconds);
    PublishedFlood result;
    result.perSecond = w.taken() / w.wall();
    result.stationCpu = w.stationProcessCpuPerSecond();
    result.guiCpu = w.stationCpuPerSecond();
    result.guiWakesPerSecond = w.stationWakesPerSecond();
    result.guiPassesPerSecond = w.stationPassesPerSecond();
    result.publishingCpu = w.publishingCpuPerSecond();
    result.publishingWakesPerSecond = w.publishingWakesPerSecond();
    result.taken = station.measurements();
    if (!publishing)
        return result;
    ui::waitUntil([&] { return publishing->publisher().waitingMeasurements() == 0; },
                  ui::Deadline::in(60));
    result.dropped = publishing->publisher().droppedMeasurements();
    publishing->end();
    // The subscriber has all it will get once its file stops growing for a second.
    const QByteArray ending = QByteArrayLiteral("/measurement");
    const auto lines = [&] {
        if (!sparkplug)
            return linesEndingIn(received, ending);
        QFile file(received);
        return file.open(QIODevice::ReadOnly) ? qint64(file.readAll().count('\n')) : qint64(0);
    };
    qint64 seen = -1;
    double since = ui::monotonicSeconds();
    ui::waitUntil(
        [&] {
            const qint64 now = lines();
            if (now != seen) {
                seen = now;
                since = ui::monotonicSeconds();
            }
            return ui::monotonicSeconds() - since > 1.0;
        },
        ui::Deadline::in(60));
    subscriber.terminate();
    subscriber.waitForFinished();
    result.delivered =
        sparkplug ? sparkplugMeasurementsIn(received) : linesEndingIn(received, ending);
    return result;
}

// Where the views are drawn: every wake of the station's thread costs more under X than
// offscreen, so the figures say which it was.
QString displayServer() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return QStringLiteral("X server %1 (xcb)").arg(qEnvironmentVariable("DISPLAY"));
    return QStringLiteral("%1, no display server").arg(platform);
}

// A row of the publishing table: what the run took, what the subscriber got of it, what the full
// queue dropped, what the subscriber got of the messages handed to the broker, and where the
// station's CPU went. A run without publishing leaves the publishing columns empty.
QStringList publishedRow(const QString& run, const PublishedFlood& flood, const QString& share,
                         bool published) {
    const double sent = flood.taken - double(flood.dropped);
    const auto ifPublished = [published](const QString& text) {
        return published ? text : QString();
    };
    return {run,
            fixed(flood.perSecond, 0),
            share,
            ifPublished(QStringLiteral("%1 / %2").arg(flood.delivered).arg(qint64(flood.taken))),
            ifPublished(QString::number(flood.dropped)),
            ifPublished(fixed(sent > 0 ? 100.0 * double(flood.delivered) / sent : 0, 1)),
            fixed(100 * flood.stationCpu, 1),
            fixed(100 * flood.guiCpu, 1),
            QStringLiteral("%1 / %2").arg(fixed(flood.guiPassesPerSecond, 0),
                                          fixed(flood.guiWakesPerSecond, 0)),
            ifPublished(QStringLiteral("%1 / %2").arg(fixed(100 * flood.publishingCpu, 1),
                                                      fixed(flood.publishingWakesPerSecond, 0)))};
}

void printPublishingTable(const QList<QStringList>& rows, double floodSeconds,
                          double pacedSeconds) {
    bench::printTable(
        QStringLiteral("Mode 2 over TCP, %1 sensors (as fast as TCP allows, then %2 frames/s "
                       "each), views shown on %3, every frame published to mosquitto on "
                       "loopback with a subscriber at the publishing QoS (floods measured %4 s "
                       "each, paced runs %5 s)")
            .arg(Sensors)
            .arg(PacedRateHz)
            .arg(displayServer(), fixed(floodSeconds, 0), fixed(pacedSeconds, 0)),
        {QStringLiteral("run"), QStringLiteral("frames/s"), QStringLiteral("share of off"),
         QStringLiteral("delivered / taken"), QStringLiteral("dropped (queue full)"),
         QStringLiteral("delivered of those sent (%)"), QStringLiteral("station CPU (%)"),
         QStringLiteral("its GUI thread (%)"),
         QStringLiteral("GUI thread loop passes / wakes per s"),
         QStringLiteral("publishing thread (%) / wakes/s")},
        rows);
}

// Eight TCP sensors at a real line's pace, publishing off: the station's CPU at that pace.
PublishedFlood pacedTcp(const Options& options, Summary& summary) {
    const PublishedFlood paced = publishedFlood(nullptr, 0, options.streamSeconds, PacedRateHz);
    summary.pacedTcpCpuPercent = 100 * paced.stationCpu;
    return paced;
}

// The floods compare publishing off and on at QoS 0 and 1; the paced runs that follow hold a real
// line's pace.
void publishingFlood(const Options& options, Summary& summary, bool floods) {
    MosquittoBroker broker;
    if (!broker.start()) {
        std::printf("\nPublishing: the broker does not start (is mosquitto installed?)\n%s\n",
                    qPrintable(broker.output()));
        return;
    }
    const double seconds = std::min(options.streamSeconds, 5.0);
    QList<QStringList> rows;
    if (floods) {
        const PublishedFlood off = publishedFlood(nullptr, 0, seconds);
        rows << publishedRow(QStringLiteral("publishing off"), off, QStringLiteral("1.00"), false);
        for (int qos : {0, 1}) {
            const PublishedFlood on = publishedFlood(&broker, qos, seconds);
            const double share = on.perSecond / off.perSecond;
            (qos == 0 ? summary.publishShareQos0 : summary.publishShareQos1) = share;
            rows << publishedRow(QStringLiteral("publishing on, QoS %1").arg(qos), on,
                                 fixed(share, 2), true);
        }
    }
    // A line at a real sensor's pace, without publishing and with every measurement at QoS 1,
    // measured as long as a streaming run.
    const PublishedFlood pacedOff = pacedTcp(options, summary);
    rows << publishedRow(QStringLiteral("off, %1 frames/s per sensor").arg(PacedRateHz), pacedOff,
                         QString(), false);
    const PublishedFlood paced = publishedFlood(&broker, 1, options.streamSeconds, PacedRateHz);
    rows << publishedRow(QStringLiteral("QoS 1, %1 frames/s per sensor").arg(PacedRateHz), paced,
                         QString(), true);
    summary.pacedPublishedCpuPercent = 100 * paced.stationCpu;
    summary.pacedDeliveredPercent =
        paced.taken > 0 ? 100.0 * double(paced.delivered) / paced.taken : 0;
    // The same line as a Sparkplug B edge node alone (Json=0), at Sparkplug's QoS 0.
    const PublishedFlood sparkplug =
        publishedFlood(&broker, 0, options.streamSeconds, PacedRateHz, true);
    rows << publishedRow(
        QStringLiteral("Sparkplug B only, %1 frames/s per sensor").arg(PacedRateHz), sparkplug,
        QString(), true);
    summary.pacedSparkplugCpuPercent = 100 * sparkplug.stationCpu;
    summary.pacedSparkplugRebuiltPercent =
        sparkplug.taken > 0 ? 100.0 * double(sparkplug.delivered) / sparkplug.taken : 0;
    printPublishingTable(rows, seconds, options.streamSeconds);
}

struct PtyResult {
    Window window;
    qsizetype rows = 0;
    bool rowsMatch = false;
    qsizetype stitched = 0;
    qsizetype missingInTheMiddle = 0;
    quint64 overrunFrames = 0;
    quint64 brokenFrames = 0;
    double refreshPassesPerSecond = 0; // over the whole run, its settling included
};

PtyResult ptyPaced(double seconds, bool painting) {
    BenchStation station;
    SensorRack rack;
    SensorConfig config;
    config.transport = SensorConfig::Transport::Pty;
    config.baud = 115200;
    // 320 frames/s on an absolute schedule: each 36-byte frame takes 3.125 ms, so the line is
    // always busy; handed over a UART's piece at a time.
    config.uartPieceBytes = PtyUartPieceBytes;
    config.rateHz = PtyLineFullRateHz;
    fillRack(rack, station, config);
    station.setRecordMode(RecordMode::Streaming, 0, 0);
    station.saveAllValues();
    if (!painting)
        station.hideWindows();
    PtyResult result;
    const quint64 passes = ui::displayRefreshPasses();
    const double began = ui::monotonicSeconds();
    result.window = measureRun(station, rack, SettleSeconds, seconds);
    result.refreshPassesPerSecond =
        double(ui::displayRefreshPasses() - passes) / (ui::monotonicSeconds() - began);
    result.rows = station.rowsWritten(&result.rowsMatch);
    result.stitched = station.stitchedRows();
    result.missingInTheMiddle = station.framesMissingInTheMiddle();
    for (int n = 1; n <= Sensors; ++n) {
        result.overrunFrames += station.model().sensor(n).overrunFrames;
        result.brokenFrames += station.model().sensor(n).brokenFrames;
    }
    return result;
}

double sharePercent(const Window& w) {
    return w.sent() > 0 ? 100.0 * w.taken() / double(w.sent()) : 0;
}

void ptyPaced(const Options& options, Summary& summary) {
    const PtyResult r = ptyPaced(std::max(PtyShownSeconds, options.streamSeconds), true);
    const PtyResult hidden = ptyPaced(std::min(options.streamSeconds, 5.0), false);
    const Window& w = r.window;
    summary.ptyRecordedPercent = sharePercent(w);
    summary.ptyStitched = r.stitched;
    summary.ptyCpuPercent = 100 * w.stationProcessCpuPerSecond();
    summary.ptyMissing = r.missingInTheMiddle;
    bench::printTable(
        QStringLiteral("Mode 2 over pseudo-terminals at 115200 baud in 8-byte UART pieces, 8 "
                       "sensors at 320 frames/s (each line exactly full), views shown, saving on "
                       "(%1 s measured after %2 s of streaming)")
            .arg(fixed(w.wall(), 1), fixed(SettleSeconds, 0)),
        {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("target")},
        {{QStringLiteral("frames sent per second, per sensor"),
          fixed(double(w.sent()) / w.wall() / Sensors, 1), QStringLiteral("320")},
         {QStringLiteral("frames sent in the window, all sensors"), QString::number(w.sent()),
          QString()},
         {QStringLiteral("frames taken in the window, all sensors"), fixed(w.taken(), 0),
          QString()},
         {QStringLiteral("share of frames recorded (%)"), fixed(sharePercent(w), 2),
          QStringLiteral(">= 99.9")},
         {QStringLiteral("rows that are not one whole frame"), QString::number(r.stitched),
          QStringLiteral("0")},
         {QStringLiteral("frames missing between the first and the last row, all files"),
          QString::number(r.missingInTheMiddle), QStringLiteral("0")},
         {QStringLiteral("frames dropped: queue overrun / broken on the line"),
          QStringLiteral("%1 / %2").arg(r.overrunFrames).arg(r.brokenFrames), QString()},
         {QStringLiteral("station thread CPU s per s"), fixed(w.stationCpuPerSecond(), 3),
          QString()},
         {QStringLiteral("station CPU s per s (process less the sensors' threads, /proc)"),
          fixed(w.stationProcessCpuPerSecond(), 3), QString()},
         {QStringLiteral("display refresh passes per second"), fixed(r.refreshPassesPerSecond, 1),
          QString()},
         {QStringLiteral("rows written in the whole run"), QString::number(r.rows), QString()},
         {QStringLiteral("rows = frames taken, every sensor"), yesNo(r.rowsMatch),
          QStringLiteral("yes")},
         {QStringLiteral("share of frames recorded, windows hidden (%1 s) (%)")
              .arg(fixed(hidden.window.wall(), 0)),
          fixed(sharePercent(hidden.window), 2), QString()},
         {QStringLiteral("station thread CPU s per s, windows hidden"),
          fixed(hidden.window.stationCpuPerSecond(), 3), QString()}});
}

// A polling run over eight TCP sensors, measured after its first half second.
Window pollTcp(RecordMode mode, int interval, int count, double seconds, int* popupFailures) {
    BenchStation station;
    SensorRack rack;
    SensorConfig config;
    config.transport = SensorConfig::Transport::Tcp;
    fillRack(rack, station, config);
    station.setRecordMode(mode, interval, count);
    const Window w = measureRun(station, rack, 0.5, seconds, PollingTickMs);
    *popupFailures = station.popupFailures();
    return w;
}

void pollingIdle(const Options& options, Summary& summary) {
    int popupFailures = 0;
    const Window w = pollTcp(RecordMode::Continuous, 1, 0, options.idleSeconds, &popupFailures);
    summary.pollingCpuPercent = 100 * w.stationCpuPerSecond();
    bench::printTable(
        QStringLiteral("Mode 1, interval 1 s, 8 sensors over TCP (%1 s measured)")
            .arg(fixed(w.wall(), 1)),
        {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("target")},
        {{QStringLiteral("station thread CPU (% of a core)"),
          fixed(100 * w.stationCpuPerSecond(), 3), QStringLiteral("< 1")},
         {QStringLiteral("process CPU (% of a core, with the sensors' thread)"),
          fixed(100 * w.processCpuPerSecond(), 3), QStringLiteral("< 1")},
         {QStringLiteral("measurements taken in the window"), fixed(w.taken(), 0), QString()},
         {QStringLiteral("unexpected popups"), QString::number(popupFailures),
          QStringLiteral("0")}});
}

// Interval 0: the cycles follow each other, each with its half-second pause for the replies.
void pollingBackToBack(const Options& options, Summary& summary) {
    int popupFailures = 0;
    const Window w = pollTcp(RecordMode::Counted, 0, 65535, options.idleSeconds, &popupFailures);
    const double cpuUs =
        w.taken() > 0 ? (w.end.threadCpu - w.start.threadCpu) / w.taken() * 1e6 : 0;
    summary.intervalZeroCpuUs = cpuUs;
    summary.intervalZeroCpuPercent = 100 * w.stationCpuPerSecond();
    bench::printTable(
        QStringLiteral("Mode 0, interval 0, 8 sensors over TCP (%1 s measured)")
            .arg(fixed(w.wall(), 1)),
        {QStringLiteral("figure"), QStringLiteral("value")},
        {{QStringLiteral("measurements taken in the window"), fixed(w.taken(), 0)},
         {QStringLiteral("station thread CPU (% of a core)"),
          fixed(100 * w.stationCpuPerSecond(), 3)},
         {QStringLiteral("station thread CPU per measurement (us)"), fixed(cpuUs, 1)}});
}

// The station program with a sensor that answers slowly: SIGTERM while it waits for a reply
// during the set-up, and the time until the program has exited.
void signalDuringSetUp(Summary& summary) {
    QList<QStringList> rows;
    double worst = 0;
    for (const auto& [phase, request] : {std::pair{QStringLiteral("identification"), 2},
                                         std::pair{QStringLiteral("set-up read"), 3}}) {
        SensorConfig config;
        config.faults.delayMs = 1000;
        simulator::SimulatedSensor sensor(config);
        QTemporaryDir directory;
        if (!sensor.start() || !directory.isValid())
            std::abort();
        QFile configuration(directory.filePath(QStringLiteral("run.cfg")));
        if (!configuration.open(QIODevice::WriteOnly))
            std::abort();
        configuration.write(QStringLiteral("[Sensor 1]\r\nSensorname = \"Line 1\"\r\n"
                                           "Sensor Enable = 1\r\nCommunication Protocol = 1\r\n"
                                           "IP Address = \"127.0.0.1\"\r\nPort Number = \"%1\"\r\n")
                                .arg(sensor.tcpPort())
                                .toUtf8());
        configuration.close();
        QProcess program;
        program.setProgram(QStringLiteral(TINTAVO5_MONITOR));
        program.setArguments({QStringLiteral("--program-dir"), directory.path(),
                              QStringLiteral("--config"), configuration.fileName(),
                              QStringLiteral("--start"), QStringLiteral("--quit-when-done")});
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        std::optional<double> signalled;
        QObject::connect(&sensor, &simulator::SimulatedSensor::requestReceived, &sensor, [&] {
            if (!signalled && sensor.engine().requestsReceived() == request) {
                signalled = ui::monotonicSeconds();
                program.terminate();
            }
        });
        program.start();
        ui::waitUntil([&] { return program.state() == QProcess::NotRunning; },
                      ui::Deadline::in(30));
        const double seconds = signalled ? ui::monotonicSeconds() - *signalled : -1;
        worst = std::max(worst, seconds);
        rows << QStringList{phase, fixed(seconds * 1000, 0), QString::number(program.exitCode())};
    }
    summary.signalToExitSeconds = worst;
    bench::printTable(
        QStringLiteral("SIGTERM while the set-up waits for a slow sensor (1 s per reply)"),
        {QStringLiteral("waiting for"), QStringLiteral("signal to exit (ms)"),
         QStringLiteral("exit code")},
        rows);
}

QString measured(const std::optional<double>& value, int decimals) {
    return value ? fixed(*value, decimals) : QStringLiteral("(not run)");
}

// Two figures of one row, "a / b".
QString measured(const std::optional<double>& a, const std::optional<double>& b, int decimals) {
    return a && b ? QStringLiteral("%1 / %2").arg(fixed(*a, decimals), fixed(*b, decimals))
                  : QStringLiteral("(not run)");
}

QString met(bool ran, bool ok) {
    return !ran ? QString() : ok ? QStringLiteral("met") : QStringLiteral("NOT MET");
}

void printSummary(const Summary& s) {
    const bool tcp = s.tcpShown && s.tcpHidden;
    const double share = tcp && *s.tcpHidden > 0 ? *s.tcpShown / *s.tcpHidden : 0;
    const bool pty = s.ptyRecordedPercent && s.ptyStitched && s.ptyMissing;
    const QList<QStringList> rows{
        {QStringLiteral("mode 2, 8 TCP sensors as fast as TCP allows, views shown, saving on "
                        "(frames/s)"),
         measured(s.tcpShown, 0), QStringLiteral(">= 300000"),
         met(s.tcpShown.has_value(), s.tcpShown.value_or(0) >= 300000)},
        {QStringLiteral("the same, as a share of the windows-hidden figure"),
         tcp ? fixed(share, 2) : QStringLiteral("(not run)"), QStringLiteral(">= 0.85"),
         met(tcp, share >= 0.85)},
        {QStringLiteral(
             "mode 2, 8 serial ptys at 115200 baud in UART pieces, lines full, views "
             "shown: frames recorded (%) / stitched rows / frames missing in the middle"),
         pty ? QStringLiteral("%1 / %2 / %3")
                   .arg(fixed(*s.ptyRecordedPercent, 2))
                   .arg(*s.ptyStitched)
                   .arg(*s.ptyMissing)
             : QStringLiteral("(not run)"),
         QStringLiteral(">= 99.9 / 0 / 0"),
         met(pty,
             pty && *s.ptyRecordedPercent >= 99.9 && *s.ptyStitched == 0 && *s.ptyMissing == 0)},
        {QStringLiteral("the same: station CPU (% of a core, the process less the simulator)"),
         measured(s.ptyCpuPercent, 1), QStringLiteral("<= 5"),
         met(s.ptyCpuPercent.has_value(), s.ptyCpuPercent.value_or(100) <= 5)},
        {QStringLiteral("mode 2, 8 TCP sensors at 1000 frames/s each, views shown: station CPU "
                        "(%)"),
         measured(s.pacedTcpCpuPercent, 1), QStringLiteral("<= 8"),
         met(s.pacedTcpCpuPercent.has_value(), s.pacedTcpCpuPercent.value_or(100) <= 8)},
        {QStringLiteral("the same, every measurement published at QoS 1: delivered (%) / station "
                        "CPU (%)"),
         measured(s.pacedDeliveredPercent, s.pacedPublishedCpuPercent, 1),
         QStringLiteral("100 / <= 12"),
         met(s.pacedDeliveredPercent && s.pacedPublishedCpuPercent,
             s.pacedDeliveredPercent.value_or(0) >= 100 &&
                 s.pacedPublishedCpuPercent.value_or(100) <= 12)},
        {QStringLiteral("the same, Sparkplug B only (Json=0): measurements a subscriber rebuilt "
                        "(%) / station CPU (%)"),
         measured(s.pacedSparkplugRebuiltPercent, s.pacedSparkplugCpuPercent, 1),
         QStringLiteral("100 / <= 12"),
         met(s.pacedSparkplugRebuiltPercent && s.pacedSparkplugCpuPercent,
             s.pacedSparkplugRebuiltPercent.value_or(0) >= 100 &&
                 s.pacedSparkplugCpuPercent.value_or(100) <= 12)},
        {QStringLiteral("the flood with the data files synced once a second: frames/s lost "
                        "against never (%)"),
         measured(s.syncCostPercent, 1), QStringLiteral("<= 2"),
         met(s.syncCostPercent.has_value(), s.syncCostPercent.value_or(100) <= 2)},
        {QStringLiteral("mode 1 at 1 s, 8 sensors: station CPU (% of a core)"),
         measured(s.pollingCpuPercent, 2), QStringLiteral("< 1"),
         met(s.pollingCpuPercent.has_value(), s.pollingCpuPercent.value_or(100) < 1)},
        {QStringLiteral("interval 0, mode 0, 8 TCP sensors: CPU per measurement (us) / station "
                        "CPU (% of a core)"),
         s.intervalZeroCpuUs ? QStringLiteral("%1 / %2").arg(fixed(*s.intervalZeroCpuUs, 0),
                                                             fixed(*s.intervalZeroCpuPercent, 2))
                             : QStringLiteral("(not run)"),
         QStringLiteral("report it"), QString()},
        {QStringLiteral("SIGTERM during set-up -> exit (s, the slower of two phases)"),
         measured(s.signalToExitSeconds, 2), QStringLiteral("< 0.5"),
         met(s.signalToExitSeconds.has_value(),
             s.signalToExitSeconds.value_or(1) >= 0 && s.signalToExitSeconds.value_or(1) < 0.5)},
        {QStringLiteral("mode 2, 8 TCP sensors, publishing every frame: frames/s as a share of "
                        "publishing off, QoS 0 / QoS 1"),
         measured(s.publishShareQos0, s.publishShareQos1, 2), QStringLiteral(">= 0.9"),
         met(s.publishShareQos0 && s.publishShareQos1,
             s.publishShareQos0.value_or(0) >= 0.9 && s.publishShareQos1.value_or(0) >= 0.9)}};
    bench::printTable(
        QStringLiteral("Targets (views on %1; the paced rows: %2 TCP sensors x %3 frames/s, "
                       "published at QoS 1 to a subscriber at QoS 1)")
            .arg(displayServer())
            .arg(Sensors)
            .arg(PacedRateHz),
        {QStringLiteral("figure"), QStringLiteral("measured"), QStringLiteral("target"), QString()},
        rows);
}

void showAndRecord(const Options& options) {
    BenchStation station;
    const int n = 1;
    station.enable(n);
    model::StationModel& model = station.model();
    model.resetMeasurementCounts();
    presentation::ResetRunDisplay(station.window());
    station::SensorConfiguration settings = {};
    settings.enable = true;
    settings.sensorName = model.sensor(n).sensorName;
    settings.link = model.sensor(n).link;
    settings.deltaCTolerance = 10;
    model.setSensorSettings(n, settings);
    model.setSensorInRun(n, true);
    model.setDataFileName(n, station.dataFile(n));
    model::RunSettings run = model.runSettings();
    run.saveData = true;
    run.saveItem.fill(true);
    model.setRunSettings(run);
    monitoring::DataFiles files(model);
    if (!files.create(model::StationSettings::DefaultSyncSeconds))
        std::abort();
    // The dearest case: a batch of one row, written at once.
    const auto record = [&](const station::Measurement& measurement) {
        files.append(measurement);
        files.flush(n);
    };
    const auto nextMeasurement = [&model](int i) {
        station::MeasurementValues values;
        for (std::size_t item = 0; item < values.items.size(); ++item)
            values.items[item] = qint16(300 + (i * 7 + int(item) * 13) % 60);
        values[station::DataItem::DeltaC] = qint16(i % 14 - 1);
        return model.takeMeasurement(1, values, QDateTime::currentMSecsSinceEpoch());
    };
    const int reps = options.repetitions;
    ui::processSystemEvents();
    const double show = microsecondsPer(
        reps, [&](int i) { presentation::ShowMeasurement(station.window(), nextMeasurement(i)); });
    const double append = microsecondsPer(reps, [&](int i) { record(nextMeasurement(i)); });
    const double both = microsecondsPer(reps, [&](int i) {
        const station::Measurement measurement = nextMeasurement(i);
        presentation::ShowMeasurement(station.window(), measurement);
        record(measurement);
    });
    const double withEvents = microsecondsPer(reps, [&](int i) {
        const station::Measurement measurement = nextMeasurement(i);
        presentation::ShowMeasurement(station.window(), measurement);
        record(measurement);
        ui::processSystemEvents();
    });
    const double rowText = microsecondsPer(reps, [&](int i) {
        const QByteArray row = monitoring::dataFileRow(
            nextMeasurement(i).values, model.runSettings().saveItem, QDateTime::currentDateTime());
        if (row.isEmpty())
            std::abort();
    });
    const double openAppendClose = microsecondsPer(reps, [&](int) {
        QFile file(station.dataFile(2));
        if (file.open(QIODevice::ReadWrite | QIODevice::Append))
            file.write("01-01-2024\t00:00:00\t1\t2\t3\t4\r\n");
    });
    bench::printTable(
        QStringLiteral("Show and record one measurement, sensor 1 on the visible view (%1 "
                       "repetitions each)")
            .arg(reps),
        {QStringLiteral("step"), QStringLiteral("us per call")},
        {{QStringLiteral("ShowMeasurement"), fixed(show, 2)},
         {QStringLiteral("a row written alone (append + flush: one write)"), fixed(append, 2)},
         {QStringLiteral("ShowMeasurement + a row written alone"), fixed(both, 2)},
         {QStringLiteral("the same + one pass of event processing (repaints)"),
          fixed(withEvents, 2)},
         {QStringLiteral("  of which: row text alone (dataFileRow + current time)"),
          fixed(rowText, 2)},
         {QStringLiteral("  of which: open + append + close alone (QFile)"),
          fixed(openAppendClose, 2)}});
}

QString cpuModel() {
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly))
        for (const QByteArray& line : cpuinfo.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    return QStringLiteral("unknown");
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measurement-run benchmarks against eight simulated sensors."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Measured seconds of each streaming run."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption idle(QStringLiteral("idle-seconds"),
                                  QStringLiteral("Measured seconds of the polling run."),
                                  QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption repetitions(QStringLiteral("repetitions"),
                                         QStringLiteral("Repetitions of the micro-benchmark."),
                                         QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("Run only this part: tcp, sync, pty, idle, zero, signal, publish, paced "
                       "(publish's runs at a line's pace alone, without and with a broker), "
                       "micro (repeatable)."),
        QStringLiteral("part"));
    parser.addOptions({seconds, idle, repetitions, only});
    parser.process(application);

    Options options;
    options.streamSeconds = std::max(1.0, parser.value(seconds).toDouble());
    options.idleSeconds = std::max(1.0, parser.value(idle).toDouble());
    options.repetitions = std::max(1, parser.value(repetitions).toInt());
    options.parts = parser.values(only);
    const auto wanted = [&options](const QString& part) {
        return options.parts.isEmpty() || options.parts.contains(part);
    };

    std::printf("Command: %s\nMachine: %d cores, %s; %s; Qt %s; QT_QPA_PLATFORM=%s\n",
                qPrintable(QCoreApplication::arguments().join(u' ')), QThread::idealThreadCount(),
                qPrintable(cpuModel()), qPrintable(QSysInfo::prettyProductName()), qVersion(),
                qgetenv("QT_QPA_PLATFORM").constData());
    Summary summary;
    if (wanted(QStringLiteral("tcp")))
        tcpFlood(options, summary);
    if (wanted(QStringLiteral("sync")))
        syncCost(options, summary);
    if (wanted(QStringLiteral("pty")))
        ptyPaced(options, summary);
    if (wanted(QStringLiteral("idle")))
        pollingIdle(options, summary);
    if (wanted(QStringLiteral("zero")))
        pollingBackToBack(options, summary);
    if (wanted(QStringLiteral("signal")))
        signalDuringSetUp(summary);
    if (wanted(QStringLiteral("publish")) || wanted(QStringLiteral("paced")))
        publishingFlood(options, summary, wanted(QStringLiteral("publish")));
    if (wanted(QStringLiteral("micro")))
        showAndRecord(options);
    printSummary(summary);
    return 0;
}
