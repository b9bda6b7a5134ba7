// Cost of publishing to an MQTT broker on loopback: what one publish call costs the caller
// (connected, and with the broker away and the queue full), the caller's thread CPU time per
// message while the queue empties, and a line's pace (8 sensors at 1,000 measurements/s, QoS 1)
// for LinePaceSeconds: what a subscriber gets and what the caller's thread and the process spend.
// Prints figures only.

#include "MicroTiming.h"
#include "MosquittoBroker.h"
#include "publish/Publisher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>

using namespace publish;

namespace {

// Size of each burst: connectedRun sizes its queue to hold all of it, while the broker-away run
// pushes the same number through a queue of 1,000.
constexpr int Messages = 20000;
constexpr int LineSensors = 8;
constexpr int LineRateHz = 1000; // measurements per second of each sensor
// A double, so that a fraction of a second can be set; the product with sensors and rate is cut to
// a whole message count in linePaceRun.
constexpr double LinePaceSeconds = 10;

// This clock counts only the calling thread while it runs, so neither time asleep in the event
// loop nor the work of other threads enters the figure.
double threadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// User plus system seconds for RUSAGE_SELF (all threads of the process) or RUSAGE_THREAD (the
// calling thread). Callers take the difference of two readings, since the totals run from the
// start of the process or thread.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Waits on the event loop without spinning (processEvents with a time limit never waits): the
// poll timer wakes it to look at the deadline.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    const QDeadlineTimer deadline(milliseconds);
    QTimer poll;
    poll.start(50);
    // With nothing else happening the loop wakes every 50 ms, so a timeout can be noticed up to
    // about that much late.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Asked once more, so a condition met during the last pass counts as success even if the
    // deadline has passed by then.
    return done();
}

MeasurementMessage measurement(qint64 record) {
    MeasurementMessage m;
    m.taken.takenMs = QDateTime::currentMSecsSinceEpoch();
    // Spreads records over sensors 1 to 8 in turn: record 7 belongs to sensor 8, record 8 to
    // sensor 1 again.
    m.taken.sensor = 1 + static_cast<int>(record % 8);
    m.name = QStringLiteral("Line %1").arg(m.taken.sensor);
    m.taken.record = record;
    m.taken.tolerance = 10;
    // The cast keeps the low 16 bits, so long runs wrap instead of stopping: record 40000 gives
    // -25536 as its first value.
    for (int i = 0; i < station::DataItemCount; ++i)
        m.taken.values.items.at(i) = static_cast<qint16>(record + i);
    return m;
}

void publishTo(Publisher& publisher, const MeasurementMessage& m) {
    publisher.publishMeasurement(m.taken, m.name);
}

// Goes through the program's own settings reader, which takes text, so the numbers are turned into
// strings first. Only the settings part of its result is used.
MqttSettings settings(const MosquittoBroker& broker, int qos, int queueLimit) {
    return readMqttSettings({{"Broker", broker.url()},
                             {"Qos", QString::number(qos)},
                             {"QueueLimit", QString::number(queueLimit)}},
                            QStringLiteral("bench"))
        .settings;
}

// Publishes Messages measurements at once and lets the queue empty; prints the figures.
bool connectedRun(const MosquittoBroker& broker, int qos) {
    // Each run has a publisher of its own, so the queue and counters of one QoS do not carry into
    // the next.
    Publisher publisher;
    if (!publisher.start(settings(broker, qos, Messages)) ||
        !waitUntil([&] { return publisher.state() == Publisher::State::Connected; }))
        return false;
    // The whole burst is published without going back to the event loop, so this is the cost to
    // the caller alone. The queue limit equals the burst, which leaves room for every message even
    // if none is sent meanwhile.
    const double call =
        microsecondsPer(Messages, [&](int i) { publishTo(publisher, measurement(i)); });
    // Both clocks start after the burst, so the figures below cover emptying what is still queued
    // and not the publish calls.
    const double cpuBefore = threadCpuMicroseconds();
    QElapsedTimer wall;
    wall.start();
    if (!waitUntil([&] { return publisher.waitingMeasurements() == 0; }))
        return false;
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    // For example, 100,000 µs of thread time over 20,000 messages prints as 5.00 µs. The few
    // wake-ups of waitUntil's poll timer are included.
    const double cpuPerMessage = (threadCpuMicroseconds() - cpuBefore) / Messages;
    std::printf("| QoS %d, connected: publish call | %.2f µs |\n", qos, call);
    std::printf("| QoS %d: sending, station thread CPU per message | %.2f µs |\n", qos,
                cpuPerMessage);
    std::printf("| QoS %d: queue of %d emptied at | %.0f messages/s |\n", qos, Messages,
                Messages / seconds);
    return true;
}

// Publishes at a line's pace from a timer of the caller's event loop; prints the figures.
bool linePaceRun(const MosquittoBroker& broker) {
    const MqttSettings lineSettings = settings(broker, 1, MqttSettings::DefaultQueueLimit);
    QTemporaryDir directory;
    const QString received = directory.filePath(QStringLiteral("received.txt"));
    QProcess subscriber;
    subscriber.setStandardOutputFile(received);
    // stdbuf -oL makes the subscriber write out each line as it comes; with a file as output it
    // would otherwise hold lines back in a block, and the wait for the status line could time out.
    // The format %t prints just the topic, so counting lines by their ending counts messages by
    // kind.
    subscriber.start(QStringLiteral("stdbuf"),
                     {QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"), QStringLiteral("-p"),
                      QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                      QStringLiteral("-t"), lineSettings.topicPrefix + QStringLiteral("/#"),
                      QStringLiteral("-F"), QStringLiteral("%t")});
    Publisher publisher;
    const QByteArray status = Topics(lineSettings.topicPrefix).status();
    // The retained "online" reaches the subscriber once both are in place.
    if (!publisher.start(lineSettings) ||
        !waitUntil([&] { return linesEndingIn(received, status) > 0; }))
        return false;

    // 10 s × 8 sensors × 1,000/s = 80,000 messages.
    constexpr qint64 Total = static_cast<qint64>(LinePaceSeconds * LineSensors * LineRateHz);
    qint64 published = 0;
    QElapsedTimer wall;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // What is due follows from the time elapsed, not from the number of ticks, so a late tick
    // catches up and the average pace holds: at 2.5 ms, 2,500,000 × 8 × 1,000 / 1,000,000,000 = 20
    // messages are due. The minimum ends the run at exactly Total.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 due =
            std::min(Total, wall.nsecsElapsed() * LineSensors * LineRateHz / 1000000000);
        for (; published < due; ++published)
            publishTo(publisher, measurement(published));
    });
    // The timer fires on this thread, so RUSAGE_THREAD covers the publish calls and whatever else
    // this event loop handles.
    const double callerBefore = cpuSeconds(RUSAGE_THREAD);
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    // Must come before the tick timer starts, because its handler reads this clock.
    wall.start();
    tick.start(1);
    waitUntil([&] { return published == Total; });
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    // CPU seconds per wall second, a share of one core; the process figure below adds up all
    // threads and can therefore pass 100 %.
    const double caller = (cpuSeconds(RUSAGE_THREAD) - callerBefore) / seconds;
    const double process = (cpuSeconds(RUSAGE_SELF) - processBefore) / seconds;
    tick.stop();

    const QByteArray ending = QByteArrayLiteral("/measurement");
    // Gives messages still on their way up to 30 s to arrive. Running out of time is not a failure
    // here: the count taken next shows what came.
    waitUntil([&] { return linesEndingIn(received, ending) == Total; }, 30000);
    const qint64 delivered = linesEndingIn(received, ending);
    std::printf("| line pace, %d × %d/s, QoS 1, %.0f s: delivered / published | %lld / %lld "
                "(%.1f %%, %llu dropped) |\n",
                LineSensors, LineRateHz, seconds, static_cast<long long>(delivered),
                static_cast<long long>(Total), 100.0 * static_cast<double>(delivered) / Total,
                static_cast<unsigned long long>(publisher.droppedMeasurements()));
    std::printf("| line pace: CPU of the caller's thread / of the process | %.1f %% / %.1f %% |\n",
                100 * caller, 100 * process);
    // Stopping finishes through the event loop, so the state is awaited before the publisher
    // leaves scope.
    publisher.stop();
    waitUntil([&] { return publisher.state() == Publisher::State::Off; });
    subscriber.terminate();
    subscriber.waitForFinished();
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_publish: the broker did not start\n%s\n",
                     qPrintable(broker.output()));
        return 1;
    }
    std::printf("| figure | value |\n|---|---|\n");
    // Both QoS runs and the line pace share one broker; the run without a broker comes last
    // because it stops it.
    for (const int qos : {0, 1}) {
        if (!connectedRun(broker, qos)) {
            std::fprintf(stderr, "bench_publish: QoS %d run failed\n", qos);
            return 1;
        }
    }

    if (!linePaceRun(broker)) {
        std::fprintf(stderr, "bench_publish: the line pace run failed\n");
        return 1;
    }

    // The broker away: every call drops the oldest measurement of a full queue.
    Publisher publisher;
    Publisher::Timing timing;
    // A retry interval of one minute keeps reconnection attempts out of the measured calls.
    timing.firstRetry = timing.longestRetry = std::chrono::minutes(1);
    publisher.setTiming(timing);
    if (const station::Done started = publisher.start(settings(broker, 1, 1000)); !started) {
        std::fprintf(stderr, "bench_publish: publishing cannot start: %s\n",
                     qPrintable(started.failure().reason));
        return 1;
    }
    // The connection has to stand before the broker is stopped, and the loss has to be noticed
    // before timing starts; otherwise the calls would be measured in another state.
    waitUntil([&] { return publisher.state() == Publisher::State::Connected; });
    broker.stop();
    waitUntil([&] { return publisher.state() == Publisher::State::Reconnecting; });
    // The queue holds 1,000, so of 20,000 calls the first 1,000 or so fill it and the rest, about
    // 19,000, each push one out. The average is thus nearly all full-queue cost.
    const double away =
        microsecondsPer(Messages, [&](int i) { publishTo(publisher, measurement(i)); });
    std::printf("| broker away, queue full: publish call | %.2f µs (%llu dropped) |\n", away,
                static_cast<unsigned long long>(publisher.droppedMeasurements()));
    return 0;
}
