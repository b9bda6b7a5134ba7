// Several recorders on one machine: each its own process with its own eight TCP sensors streaming
// in mode 2, for a while, then ended by SIGTERM as the service manager ends them. Prints, per
// instance, the frames its sensors sent against the rows its data files hold, the frames missing
// before a file's first row and between its first and last, those sent after its last (on their
// way when the run ended), and the recorder's CPU (from /proc) while it recorded.
//   bench_recorders [--instances N] [--sensors N] [--rate HZ] [--seconds S]

#include "BenchStation.h"
#include "MeasurementRows.h"
#include "configuration/ConfigurationData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// User and system CPU seconds of process `pid` so far.
double cpuSecondsOf(qint64 pid) {
    // A process that has gone has no such file, and the result is then 0; callers therefore read
    // it while the recorder still runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Counting starts at the state letter, field 3 of the whole line, so indexes 11 and 12 are
    // fields 14 and 15: user and system time in clock ticks.
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    // With 100 ticks a second, 250 ticks are 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Waits inside an event loop rather than sleeping, so timers, sockets and process notices of this
// thread are still served.
void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Looks at the condition about every 20 ms and once more at the end, so success in the last slice
// is not reported as a timeout.
bool runEventsUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        runEventsFor(20);
    return done();
}

// One recorder with all it needs. Members are destroyed in reverse order, so the recorder process
// goes first, then its sensors, and the directory holding its files last.
struct Instance {
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<bench::SensorRack> rack;
    std::unique_ptr<QProcess> recorder;
    double cpuAtStart = 0;
    double cpuAtEnd = 0;

    // Has to match the name the recorder builds from the settings in setUp: the sensor name after
    // an underscore, with the extension dat. Sensors are numbered from 1.
    QString dataFile(int n) const {
        return directory->filePath(QStringLiteral("data/_Sensor %1.dat").arg(n));
    }
};

// Starts the sensors, writes a configuration that points at them, then starts the recorder on it.
// That order matters: the port numbers are known only once the sensors exist, and the file must be
// complete before the recorder reads it.
void setUp(Instance& instance, int number, int sensors, double rateHz) {
    instance.directory = std::make_unique<QTemporaryDir>();
    QDir(instance.directory->path()).mkpath(QStringLiteral("data"));
    instance.rack = std::make_unique<bench::SensorRack>();
    station::Configuration configuration = configuration::defaultConfiguration();
    for (int n = 1; n <= sensors; ++n) {
        simulator::SensorConfig config;
        config.transport = simulator::SensorConfig::Transport::Tcp;
        config.rateHz = rateHz;
        // Gives the sensors of different instances different seeds: instance 2, sensor 3 gets 23.
        config.seed = quint32(number * 10 + n);
        instance.rack->add(config);
        // Starts from the default configuration and changes only the sensors used; n counts from
        // 1, the array and the rack from 0.
        station::SensorConfiguration& sensor = configuration.sensors.at(n - 1);
        sensor.enable = true;
        sensor.sensorName = QStringLiteral("Sensor %1").arg(n);
        sensor.link.linkKind = station::LinkKind::Tcp;
        sensor.link.serverName = QStringLiteral("127.0.0.1");
        sensor.link.portNumber = QString::number(instance.rack->tcpPort(n - 1));
    }
    configuration.output.saveToFile = true;
    configuration.output.nameAuto = true;
    // Each instance writes into its own temporary directory, so equal sensor names in different
    // instances do not collide.
    configuration.output.directory = instance.directory->filePath(QStringLiteral("data"));
    configuration.output.extension = QStringLiteral("dat");
    configuration.output.saveItem.fill(true); // every value: each row shows its frame's number
    configuration.record.mode = station::RecordMode::Streaming;
    const QString file = instance.directory->filePath(QStringLiteral("line%1.cfg").arg(number));
    if (!configuration::toDocument(configuration).writeToFile(file))
        qFatal("cannot write %s", qPrintable(file));
    instance.recorder = std::make_unique<QProcess>();
    // Errors show on this program's console, while the recorder's normal output goes to a file and
    // stays out of the printed table.
    instance.recorder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance.recorder->setStandardOutputFile(
        instance.directory->filePath(QStringLiteral("journal.txt")));
    // Does not wait for the process to come up, so the instances start close together; main sees
    // that they record by the rows they write.
    instance.recorder->start(QStringLiteral(TINTAVO5_RECORDER),
                             {QStringLiteral("--program-dir"), instance.directory->path(), file});
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption instancesOption(QStringLiteral("instances"),
                                             QStringLiteral("Recorders (4)."), QStringLiteral("n"),
                                             QStringLiteral("4"));
    const QCommandLineOption sensorsOption(QStringLiteral("sensors"),
                                           QStringLiteral("TCP sensors per recorder (8)."),
                                           QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption rateOption(QStringLiteral("rate"),
                                        QStringLiteral("Frames a second per sensor (1000)."),
                                        QStringLiteral("hz"), QStringLiteral("1000"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds of recording (30)."),
                                           QStringLiteral("s"), QStringLiteral("30"));
    parser.addOptions({instancesOption, sensorsOption, rateOption, secondsOption});
    parser.addHelpOption();
    parser.process(application);
    const int instances = parser.value(instancesOption).toInt();
    // Text that is no number reads as 0 and becomes 1 sensor; the upper bound keeps setUp inside
    // the configuration's sensor array.
    const int sensors = std::clamp(parser.value(sensorsOption).toInt(), 1, station::SensorCount);
    const double rateHz = parser.value(rateOption).toDouble();
    const int seconds = parser.value(secondsOption).toInt();

    // Created at its full size, at least one, and filled in place.
    std::vector<Instance> lines(std::size_t(std::max(instances, 1)));
    for (std::size_t i = 0; i < lines.size(); ++i)
        setUp(lines[i], int(i + 1), sensors, rateHz);
    // An instance counts as recording once the file of its last sensor holds a row, so start-up
    // stays out of the CPU figure.
    const bool recording = runEventsUntil(
        [&] {
            return std::all_of(lines.begin(), lines.end(), [&](const Instance& line) {
                return bench::rowsInDataFile(line.dataFile(sensors)) > 0;
            });
        },
        30000);
    if (!recording)
        qFatal("the recorders did not start recording within 30 s");
    QElapsedTimer wall;
    wall.start();
    // Readings are differences from here, which leaves out the CPU spent starting and connecting.
    for (Instance& line : lines)
        line.cpuAtStart = cpuSecondsOf(line.recorder->processId());
    runEventsFor(seconds * 1000);
    // The time really passed, not the time asked for, is what the CPU seconds are divided by.
    const double elapsed = double(wall.elapsed()) / 1000.0;
    for (Instance& line : lines) {
        // Read before the signal: afterwards the figure would include the work of shutting down,
        // and the process could already be gone.
        line.cpuAtEnd = cpuSecondsOf(line.recorder->processId());
        ::kill(pid_t(line.recorder->processId()), SIGTERM);
    }
    // The files are read only after this wait, so that a recorder can write its last rows on the
    // way out. The event loop is also what lets QProcess notice the exit.
    runEventsUntil(
        [&] {
            return std::all_of(lines.begin(), lines.end(), [](const Instance& line) {
                return line.recorder->state() == QProcess::NotRunning;
            });
        },
        30000);

    QList<QStringList> rows;
    qint64 allSent = 0;
    qint64 allWritten = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Instance& line = lines[i];
        // Frames sent once the recorder has told the sensors to stop count as sent too: a few
        // are on their way when the run ends.
        runEventsFor(200);
        const qint64 sent = line.rack->framesSent();
        qint64 written = 0;
        qint64 missingAtStart = 0; // a sensor's frames count from 0 at its first
        qint64 missing = 0;
        qint64 upToLastRow = 0;
        for (int n = 1; n <= sensors; ++n) {
            // Rows are compared by the frame number their values carry, which is why setUp saves
            // every value.
            const QByteArrayList dataRows = bench::dataRowsIn(line.dataFile(n));
            written += dataRows.size();
            // Each gap is a run of frame numbers skipped between two rows; its count is how many
            // frames are lacking there.
            for (const MissingFrames& gap : missingFramesOf(dataRows))
                missing += gap.count;
            // value() returns an empty row when the file has none, where indexing would be out of
            // range; such a sensor then adds nothing to the two sums below.
            const auto first = measurementOfRow(dataRows.value(0));
            const auto last = measurementOfRow(dataRows.value(dataRows.size() - 1));
            if (first && last) {
                // Frames count from 0, so the first row's number is also how many frames came
                // before it. A file running from frame 3 to frame 99 adds 3 here and 100 to
                // upToLastRow.
                missingAtStart += simulator::SensorEngine::sequenceOf(*first);
                upToLastRow += simulator::SensorEngine::sequenceOf(*last) + 1;
            }
        }
        allSent += sent;
        allWritten += written;
        // 15 CPU seconds over 30 s elapsed give 50 % of one core; several busy threads can take it
        // past 100 %.
        const double cpu = 100.0 * (line.cpuAtEnd - line.cpuAtStart) / elapsed;
        // The divisor is at least 1, so an instance that sent nothing shows 0 % instead of
        // dividing by zero. Frames after the last row are what remains of the sent ones: 1,010
        // sent with 1,000 up to the last row leaves 10.
        rows << QStringList{
            QString::number(i + 1),
            QString::number(sent),
            QString::number(written),
            QString::number(100.0 * double(written) / double(std::max<qint64>(sent, 1)), 'f', 3) +
                u'%',
            QString::number(missingAtStart),
            QString::number(missing),
            QString::number(sent - upToLastRow),
            QString::number(cpu, 'f', 1) + u'%',
            QString::number(line.recorder->exitCode())};
    }
    bench::printTable(
        QStringLiteral("%1 recorders x %2 TCP sensors at %3 frames/s, %4 s recorded (mode 2, "
                       "every value saved)")
            .arg(lines.size())
            .arg(sensors)
            .arg(rateHz)
            .arg(elapsed, 0, 'f', 1),
        {QStringLiteral("instance"), QStringLiteral("frames sent"), QStringLiteral("rows written"),
         QStringLiteral("written/sent"), QStringLiteral("missing at the start"),
         QStringLiteral("missing mid-file"), QStringLiteral("sent after the last row"),
         QStringLiteral("recorder CPU (of a core)"), QStringLiteral("exit")},
        rows);
    // Totals over all instances, so a shortfall too small to stand out in one row can still be
    // seen.
    std::printf("all: %lld frames sent, %lld rows written\n", static_cast<long long>(allSent),
                static_cast<long long>(allWritten));
    return 0;
}
