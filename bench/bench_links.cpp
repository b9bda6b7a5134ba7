// What sensor links cost at a line's pace: 8 serial sensors on pseudo-terminals at 115200 baud
// sending 320 frames/s each in 8-byte UART pieces, 8 TCP sensors at 1,000 frames/s each, and 8
// TCP sensors flooding. The sensors run in simulator processes of their own, so the CPU figure
// (user + system of this process, from /proc/self/stat) is the links' and their receiver's only.
// "sent" is what the sensors' frame counters say they sent while frames were counted; "stitched"
// frames are not one whole frame of a sensor's. A serial line at 320 frames/s and 115200 baud is
// never silent, so a simulator that is kept off the CPU for the line-silence time in the middle of
// a frame (a loaded machine) makes the link drop that frame as broken and hand stitched ones
// until the line next falls silent: figures with drops need a quieter machine, not other links.
//   build/bench/bench_links [seconds per phase, default 10]

#include "SensorEngine.h"
#include "sensorlink/SensorFrames.h"
#include "sensorlink/SensorLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace sensorlink;

namespace {

constexpr int SensorsPerKind = 8;
constexpr int WarmUpMs = 1000;
constexpr int StartTimeoutMs = 10'000;

// CPU seconds (user + system) this process has used.
double processCpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int UserField = 11; // utime and stime are fields 14 and 15 of the whole line
    const double ticks =
        fields.value(UserField).toDouble() + fields.value(UserField + 1).toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A simulator process with up to eight sensors; the places it prints, in order.
class Simulator {
public:
    explicit Simulator(const QStringList& descriptions) {
        QStringList arguments;
        for (const QString& description : descriptions)
            arguments << QStringLiteral("--sensor") << description;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TINTAVO5_SIM), arguments);
        const QRegularExpression place(QStringLiteral("^sensor \\d+: (tcp|pty) (\\S+)"));
        QDeadlineTimer deadline(StartTimeoutMs);
        while (m_places.size() < descriptions.size() && !deadline.hasExpired()) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(100))
                continue;
            const QRegularExpressionMatch match =
                place.match(QString::fromLocal8Bit(m_process.readLine()).trimmed());
            if (match.hasMatch())
                m_places << match.captured(2);
        }
        if (m_places.size() < descriptions.size())
            qFatal("the simulator did not start its sensors");
    }
    ~Simulator() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    const QStringList& places() const { return m_places; }

private:
    QProcess m_process;
    QStringList m_places;
};

// One link in Stream reception with what its frames tell: how many came, and how many the sensor
// sent meanwhile by its frame counter.
struct Receiver {
    std::unique_ptr<SensorLink> link;
    qint64 received = 0;
    qint64 sent = 0;
    qint64 stitched = 0; // frames that are not one whole frame of the sensor's
    std::optional<quint16> lastSequence;
    bool counting = false;

    void take(const ReceivedFrames& frames) {
        for (const ReceivedFrame& frame : frames) {
            station::ReplyBuffer reply{};
            std::copy(frame.bytes.begin(), frame.bytes.end(), reply.begin());
            FrameWords words{};
            UnpackReply(reply, words);
            simulator::SensorEngine::MeasurementValues values{};
            for (int i = 0; i < station::DataItemCount; ++i)
                values[i] = static_cast<qint16>(words[2 + i]);
            if (!simulator::SensorEngine::isWholeMeasurement(values)) {
                stitched += counting ? 1 : 0;
                continue;
            }
            const quint16 sequence = simulator::SensorEngine::sequenceOf(values);
            if (counting) {
                ++received;
                sent += lastSequence ? quint16(sequence - *lastSequence) : 1;
            }
            lastSequence = sequence;
        }
    }
};

struct Phase {
    const char* name;
    double cpuPercent = 0;
    qint64 received = 0;
    qint64 sent = 0;
    double seconds = 0;
    quint64 dropped = 0;
    qint64 stitched = 0;
};

void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A link to each place a simulator printed: serial ones at 115200 baud, or TCP ones.
void addLinks(std::vector<std::unique_ptr<Receiver>>& receivers, const Simulator& simulator,
              bool serial) {
    for (const QString& place : simulator.places()) {
        station::LinkSettings settings;
        if (serial) {
            settings.linkKind = station::LinkKind::Rs232;
            settings.comPort = static_cast<quint16>(receivers.size() + 1);
            settings.baudRate = station::BaudRate::Baud115200;
        } else {
            settings.linkKind = station::LinkKind::Tcp;
            settings.serverName = place.section(QLatin1Char(':'), 0, 0);
            settings.portNumber = place.section(QLatin1Char(':'), 1);
        }
        auto receiver = std::make_unique<Receiver>();
        receiver->link = makeSensorLink(settings, place);
        Receiver* r = receiver.get();
        QObject::connect(r->link.get(), &SensorLink::framesReceived, r->link.get(),
                         [r](const ReceivedFrames& frames) { r->take(frames); });
        r->link->open();
        receivers.push_back(std::move(receiver));
    }
}

Phase measure(const char* name, const QStringList& serialSensors, const QStringList& tcpSensors,
              int seconds) {
    std::vector<std::unique_ptr<Simulator>> simulators;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (const bool serial : {true, false}) {
        const QStringList& sensors = serial ? serialSensors : tcpSensors;
        if (sensors.isEmpty())
            continue;
        simulators.push_back(std::make_unique<Simulator>(sensors));
        addLinks(receivers, *simulators.back(), serial);
    }
    QDeadlineTimer opening(StartTimeoutMs);
    for (const auto& r : receivers) {
        while (r->link->state() == SensorLink::State::Opening && !opening.hasExpired())
            runFor(10);
        if (r->link->state() != SensorLink::State::Open)
            qFatal("%s: %s does not open: %s", name, qPrintable(r->link->describe()),
                   qPrintable(errorText(r->link->error())));
        r->link->setReception(SensorLink::Reception::Stream);
        r->link->send(EncodeRequest(RequestHeader, OrderContinuousOutput, 1));
    }
    runFor(WarmUpMs);
    for (const auto& r : receivers)
        r->counting = true;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    runFor(seconds * 1000);
    const double cpu = processCpuSeconds() - cpuBefore;
    Phase phase{name};
    phase.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    phase.cpuPercent = 100.0 * cpu / phase.seconds;
    for (const auto& r : receivers) {
        r->counting = false;
        phase.received += r->received;
        phase.sent += r->sent;
        phase.dropped += r->link->overrunFrames() + r->link->brokenFrames();
        phase.stitched += r->stitched;
        r->link->send(EncodeRequest(RequestHeader, OrderContinuousOutput, 0));
        r->link->close();
    }
    return phase;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;

    QStringList serial, tcp, flood;
    for (int i = 0; i < SensorsPerKind; ++i) {
        serial << QStringLiteral("pty,baud=115200,uart=8,rate=320");
        tcp << QStringLiteral("tcp=0,rate=1000");
        flood << QStringLiteral("tcp=0,flood");
    }
    const std::vector<Phase> phases{
        measure("8 serial, 115200 baud, 320 frames/s, uart=8", serial, {}, seconds),
        measure("8 TCP, 1000 frames/s", {}, tcp, seconds),
        measure("both of them together", serial, tcp, seconds),
        measure("8 TCP, flood", {}, flood, seconds),
    };
    std::printf("%-46s %8s %12s %12s %12s %9s %9s\n", "phase", "CPU %", "received", "sent",
                "frames/s", "dropped", "stitched");
    for (const Phase& phase : phases)
        std::printf("%-46s %8.2f %12lld %12lld %12.0f %9llu %9lld\n", phase.name, phase.cpuPercent,
                    static_cast<long long>(phase.received), static_cast<long long>(phase.sent),
                    static_cast<double>(phase.received) / phase.seconds,
                    static_cast<unsigned long long>(phase.dropped),
                    static_cast<long long>(phase.stitched));
    return 0;
}
