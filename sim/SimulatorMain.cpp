// tintavo5-sim: up to eight simulated colour sensors for the monitoring station, each on a TCP
// port of 127.0.0.1 or on a pseudo-terminal.

#include "SimulatedSensor.h"
#include "platform/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int MaxSensors = 8;
#ifdef SIGUSR1
constexpr int DropSignal = SIGUSR1;
#else
// Signal numbers are positive, so where SIGUSR1 does not exist -1 matches no delivered signal and
// every signal that reaches the handler ends the program.
constexpr int DropSignal = -1;
#endif
// Ends the process with exit code 2 and does not return, so callers use it as a guard and go on
// without a return after it.
void fail(const QString& message) {
    std::fprintf(stderr, "tintavo5-sim: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tintavo5-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates up to eight colour sensors for the monitoring station. Each "
                       "sensor answers identification (order 7), parameter page 1 (order 3), set "
                       "values (order 4 row 1), measurement (order 5) and continuous output "
                       "(order 50). It prints one line per sensor saying where it is reached, "
                       "then runs until interrupted. SIGUSR1 makes every sensor go away for the "
                       "time its drop setting gives.\n\n") +
        simulator::SensorDescriptionHelp() +
        QStringLiteral("\nExample: tintavo5-sim --sensor tcp=10001,id=LINE 1 "
                       "--sensor pty=/tmp/tintavo5-com2,baud=19200,pieces=10/20/6"));
    parser.addHelpOption();
    const QCommandLineOption sensorOption(
        QStringLiteral("sensor"),
        QStringLiteral("Adds a sensor (up to eight); see the description above."),
        QStringLiteral("description"));
    parser.addOption(sensorOption);
    // process() answers --help and a bad option by itself and exits, so the code below sees only a
    // command line that parsed.
    parser.process(application);

    const QStringList descriptions = parser.values(sensorOption);
    if (descriptions.isEmpty())
        fail(QStringLiteral("give at least one --sensor (see --help)"));
    if (descriptions.size() > MaxSensors)
        fail(QStringLiteral("at most %1 sensors").arg(MaxSensors));

    // Declared before the signal handler that refers to it: locals are destroyed in reverse order,
    // so the handler is gone before the sensors are.
    std::vector<std::unique_ptr<simulator::SimulatedSensor>> sensors;
    // Ctrl+C and a kill end the event loop, so terminal links are removed on the way out. SIGUSR1
    // makes every sensor go away for a while, as its drop setting says.
    const auto onSignal = [&sensors](int signal) {
        if (signal != DropSignal) {
            QCoreApplication::quit();
            return;
        }
        for (const auto& sensor : sensors)
            sensor->goAway();
    };
    const platform::TerminationSignals signals(onSignal, nullptr, {DropSignal});
    for (int i = 0; i < descriptions.size(); ++i) {
        QString error;
        std::optional<simulator::SensorConfig> config =
            simulator::ParseSensorDescription(descriptions[i], &error);
        if (!config)
            fail(QStringLiteral("sensor %1: %2").arg(i + 1).arg(error));
        // A seed of 0 is replaced by the sensor's position, counted from 1: the third --sensor
        // gets seed 3. Sensors left at 0 thus differ from each other, while the same command line
        // gives the same seeds again.
        if (config->seed == 0)
            config->seed = static_cast<quint32>(i + 1);
        auto sensor = std::make_unique<simulator::SimulatedSensor>(*config);
        if (!sensor->start(&error))
            fail(QStringLiteral("sensor %1: %2").arg(i + 1).arg(error));
        std::printf("sensor %d: %s\n", i + 1, qPrintable(sensor->describe()));
        sensors.push_back(std::move(sensor));
    }
    // Standard output to a pipe or file is buffered in full, and exec() blocks until the program
    // ends. Without the flush, a script waiting to read where the sensors are reached would get
    // nothing.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
