// A long streaming run: eight sensors over TCP at a realistic rate, watched for growth of memory
// and open descriptors and for rows lost on the way to the data files. Prints figures only.
// With --drops, four sensors are on TCP and four on serial ptys, each goes away every minute at
// a time of its own and the station, told to reconnect after a second, takes it back.

#include "BenchStation.h"
#include "ui/toolkit/Waiting.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <optional>

using bench::fixed;
using simulator::SensorConfig;

namespace {

constexpr int TickMs = 100;
constexpr double EarlySeconds = 60; // the "after one minute" sample
constexpr double DropPeriod = 60;   // --drops: each sensor goes away once a minute
constexpr int DownMs = 2000;        // and stays away this long
constexpr int ReconnectSeconds = 1;
constexpr station::BaudRate SerialBaudRate = station::BaudRate::Baud115200;

struct Sample {
    double elapsed = 0;
    double taken = 0;
    long rssKiB = 0;
    long peakKiB = 0;
    int descriptors = 0;

    QStringList cells(const QString& label) const {
        return {label,
                fixed(elapsed, 0),
                fixed(taken, 0),
                fixed(rssKiB / 1024.0, 1),
                fixed(peakKiB / 1024.0, 1),
                QString::number(descriptors)};
    }
};

} // namespace

// Counts the sensors taken back into the running loop.
class ReconnectionCount : public model::StationEvents {
public:
    explicit ReconnectionCount(bench::BenchStation& bench) : m_bench(bench) {
        m_bench.model().addListener(this);
    }
    ~ReconnectionCount() override { m_bench.model().removeListener(this); }
    void sensorLinkChanged(int n) override {
        count += m_bench.model().sensor(n).linkState == station::LinkState::Connected &&
                 m_bench.looping();
    }
    int count = 0;

private:
    bench::BenchStation& m_bench;
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A long streaming run of eight sensors."));
    parser.addHelpOption();
    const QCommandLineOption minutes(QStringLiteral("minutes"),
                                     QStringLiteral("Length of the run in minutes (default 10)."),
                                     QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length in seconds, for a quick check."),
                                     QStringLiteral("s"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Frames per second of each sensor (default 50)."),
                                  QStringLiteral("hz"), QStringLiteral("50"));
    const QCommandLineOption drops(
        QStringLiteral("drops"),
        QStringLiteral("Four TCP and four serial sensors, each going away once a minute."));
    parser.addOptions({minutes, seconds, rate, drops});
    parser.process(application);
    const double length = parser.isSet(seconds) ? parser.value(seconds).toDouble()
                                                : parser.value(minutes).toDouble() * 60;
    const double rateHz = std::clamp(parser.value(rate).toDouble(), 1.0, 1000.0);
    const double early = std::min(EarlySeconds, length / 2);

    std::printf("Command: %s\n", qPrintable(QCoreApplication::arguments().join(u' ')));
    const bool dropping = parser.isSet(drops);
    bench::BenchStation station;
    bench::SensorRack rack;
    QTemporaryDir links;
    for (int n = 1; n <= station::SensorCount; ++n) {
        SensorConfig config;
        const bool serial = dropping && n > station::SensorCount / 2;
        config.transport = serial ? SensorConfig::Transport::Pty : SensorConfig::Transport::Tcp;
        config.baud = serial ? 115200 : 0;
        config.ptyLink = serial ? links.filePath(QStringLiteral("com%1").arg(n)) : QString();
        config.rateHz = rateHz;
        config.seed = quint32(n);
        config.faults.dropDownMs = DownMs;
        rack.add(config);
        station.attach(n, rack, n - 1, config.transport, SerialBaudRate);
    }
    station.setRecordMode(station::RecordMode::Streaming, 0, 0);
    if (dropping)
        station.setReconnectSeconds(ReconnectSeconds);
    // Each sensor goes away at its own moment of the minute.
    std::array<double, station::SensorCount> nextDrop{};
    for (int i = 0; i < station::SensorCount; ++i)
        nextDrop[i] = (i + 0.5) * DropPeriod / station::SensorCount;
    ReconnectionCount reconnectionsSeen(station);

    const auto sample = [&station](double since) {
        return Sample{ui::monotonicSeconds() - since, station.measurements(),
                      bench::currentRssKiB(), bench::peakRssKiB(), bench::openFileDescriptors()};
    };
    std::optional<double> since;
    QList<Sample> minutesSamples;
    Sample atStart, atEarly, atEnd;
    bool earlyTaken = false;
    station.run(
        [&] {
            if (!station.looping())
                return;
            if (!since) {
                since = ui::monotonicSeconds();
                atStart = sample(*since);
                return;
            }
            const Sample now = sample(*since);
            for (int i = 0; dropping && i < station::SensorCount; ++i)
                if (now.elapsed >= nextDrop[i]) {
                    rack.goAway(i);
                    nextDrop[i] += DropPeriod;
                }
            if (!earlyTaken && now.elapsed >= early) {
                earlyTaken = true;
                atEarly = now;
            }
            if (now.elapsed >= 60.0 * (minutesSamples.size() + 1)) {
                minutesSamples << now;
                std::fprintf(stderr, "%s min: %s frames, RSS %s MiB\n",
                             qPrintable(fixed(now.elapsed / 60, 1)),
                             qPrintable(fixed(now.taken, 0)),
                             qPrintable(fixed(now.rssKiB / 1024.0, 1)));
            }
            if (now.elapsed >= length) {
                atEnd = now;
                station.stop();
            }
        },
        TickMs);
    const double finalCount = station.measurements();
    const qint64 sent = rack.framesSent();
    bool rowsMatch = false;
    const qsizetype rows = station.rowsWritten(&rowsMatch);

    QList<QStringList> rowsOfTable{atStart.cells(QStringLiteral("start")),
                                   atEarly.cells(QStringLiteral("early (%1 s)").arg(early))};
    for (qsizetype i = 0; i < minutesSamples.size(); ++i)
        rowsOfTable << minutesSamples[i].cells(QStringLiteral("minute %1").arg(i + 1));
    rowsOfTable << atEnd.cells(QStringLiteral("end"));
    const QString title =
        dropping ? QStringLiteral("Soak: mode 2, 4 TCP and 4 serial (115200 baud) sensors at %1 "
                                  "frames/s each, each away for %3 s once a minute, reconnect "
                                  "after %4 s, data saving on, %2 s")
                       .arg(fixed(rateHz, 0), fixed(length, 0), fixed(DownMs / 1000.0, 0),
                            QString::number(ReconnectSeconds))
                 : QStringLiteral("Soak: mode 2 over TCP, 8 sensors at %1 frames/s each, data "
                                  "saving on, %2 s")
                       .arg(fixed(rateHz, 0), fixed(length, 0));
    bench::printTable(title,
                      {QStringLiteral("moment"), QStringLiteral("s"),
                       QStringLiteral("frames taken"), QStringLiteral("RSS MiB"),
                       QStringLiteral("peak RSS MiB"), QStringLiteral("open fds")},
                      rowsOfTable);
    bench::printTable(
        QStringLiteral("Soak summary"),
        {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("target")},
        {{QStringLiteral("peak RSS growth, early -> end (MiB)"),
          fixed((atEnd.peakKiB - atEarly.peakKiB) / 1024.0, 1), QStringLiteral("~0 (flat)")},
         {QStringLiteral("open fds start / early / end"),
          QStringLiteral("%1 / %2 / %3")
              .arg(atStart.descriptors)
              .arg(atEarly.descriptors)
              .arg(atEnd.descriptors),
          QStringLiteral("no growth")},
         {QStringLiteral("frames taken (sum of the sensors' counts)"), fixed(finalCount, 0),
          QString()},
         {QStringLiteral("rows written (counted in the data files)"), QString::number(rows),
          QStringLiteral("= frames taken")},
         {QStringLiteral("rows = count for every sensor"),
          rowsMatch ? QStringLiteral("yes") : QStringLiteral("NO"), QStringLiteral("yes")},
         {QStringLiteral("frames the sensors sent (until the stop order)"), QString::number(sent),
          QString()},
         {QStringLiteral("sensors gone / taken back into the run"),
          QStringLiteral("%1 / %2").arg(rack.timesGone()).arg(reconnectionsSeen.count),
          dropping ? QStringLiteral("equal, but for drops in the last seconds") : QString()},
         {QStringLiteral("unexpected popups"), QString::number(station.popupFailures()),
          QStringLiteral("0")}});
    return 0;
}
