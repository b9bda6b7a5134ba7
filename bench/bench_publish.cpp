// Cost of publishing to an MQTT broker on loopback, on the station's own thread: what one
// publish call costs the caller (connected, and with the broker away and the queue full), and
// the thread's CPU time per message while the queue empties. Prints figures only.

#include "MicroTiming.h"
#include "MosquittoBroker.h"
#include "publish/Publisher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace publish;

namespace {

constexpr int Messages = 20000;

double threadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

MeasurementMessage measurement(qint64 record) {
    MeasurementMessage m;
    m.time = QDateTime::currentDateTimeUtc();
    m.sensor = 1 + static_cast<int>(record % 8);
    m.name = QStringLiteral("Line %1").arg(m.sensor);
    m.record = record;
    m.tolerance = 10;
    for (int i = 0; i < station::DataItemCount; ++i)
        m.values.at(i) = static_cast<qint16>(record + i);
    return m;
}

MqttSettings settings(const MosquittoBroker& broker, int qos, int queueLimit) {
    return readMqttSettings({{"Broker", broker.url()},
                             {"Qos", QString::number(qos)},
                             {"QueueLimit", QString::number(queueLimit)}},
                            QStringLiteral("bench"))
        .settings;
}

// Publishes Messages measurements at once and lets the queue empty; prints the figures.
bool connectedRun(const MosquittoBroker& broker, int qos) {
    Publisher publisher;
    if (!publisher.start(settings(broker, qos, Messages)).isEmpty() ||
        !waitUntil([&] { return publisher.state() == Publisher::State::Connected; }))
        return false;
    const double call =
        microsecondsPer(Messages, [&](int i) { publisher.publishMeasurement(measurement(i)); });
    const double cpuBefore = threadCpuMicroseconds();
    QElapsedTimer wall;
    wall.start();
    if (!waitUntil([&] { return publisher.waitingMeasurements() == 0; }))
        return false;
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpuPerMessage = (threadCpuMicroseconds() - cpuBefore) / Messages;
    std::printf("| QoS %d, connected: publish call | %.2f µs |\n", qos, call);
    std::printf("| QoS %d: sending, station thread CPU per message | %.2f µs |\n", qos,
                cpuPerMessage);
    std::printf("| QoS %d: queue of %d emptied at | %.0f messages/s |\n", qos, Messages,
                Messages / seconds);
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
    for (const int qos : {0, 1}) {
        if (!connectedRun(broker, qos)) {
            std::fprintf(stderr, "bench_publish: QoS %d run failed\n", qos);
            return 1;
        }
    }

    // The broker away: every call drops the oldest measurement of a full queue.
    Publisher publisher;
    Publisher::Timing timing;
    timing.firstRetry = timing.longestRetry = std::chrono::minutes(1);
    publisher.setTiming(timing);
    publisher.start(settings(broker, 1, 1000));
    waitUntil([&] { return publisher.state() == Publisher::State::Connected; });
    broker.stop();
    waitUntil([&] { return publisher.state() == Publisher::State::Reconnecting; });
    const double away =
        microsecondsPer(Messages, [&](int i) { publisher.publishMeasurement(measurement(i)); });
    std::printf("| broker away, queue full: publish call | %.2f µs (%llu dropped) |\n", away,
                static_cast<unsigned long long>(publisher.droppedMeasurements()));
    return 0;
}
