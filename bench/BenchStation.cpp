#include "BenchStation.h"

#include "MeasurementRows.h"
#include "PacedLine.h"
#include "SerialPortMapping.h"
#include "app/MainWindow.h"
#include "configuration/ConfigurationPanelActions.h"
#include "model/StationSettings.h"
#include "publish/Publisher.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/toolkit/Waiting.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TINTAVO5_CALLGRIND 1
#endif

namespace bench {
namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A "Vm..." line of /proc/self/status, in KiB.
long statusKiB(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

const QString RackThreadName = QStringLiteral("sensors");

// User + system CPU seconds of a /proc stat file (the process's or one thread's).
double procStatCpuSeconds(const QString& path) {
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command name in parentheses, which may hold spaces: utime and stime are
    // the 14th and 15th fields of the line, the 12th and 13th after the name.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int UserTime = 11;
    constexpr int SystemTime = 12;
    if (fields.size() <= SystemTime)
        return 0;
    return double(fields[UserTime].toLongLong() + fields[SystemTime].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

// The voluntary context switches of a /proc status file (one thread's).
long procStatusWakes(const QString& path) {
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArrayLiteral("voluntary_ctxt_switches:");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toLong();
    return 0;
}

// The process's CPU seconds less those of the threads the simulated sensors run on, and the
// publishing thread's own figures.
void fillFromProc(Usage& usage) {
    double simulator = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.readAll().trimmed());
        const QString stat = tasks.filePath(task + QStringLiteral("/stat"));
        if (name == RackThreadName || name == QLatin1String(simulator::PacedLineThreadName))
            simulator += procStatCpuSeconds(stat);
        if (name == QLatin1String(publish::Publisher::ThreadName)) {
            usage.publishingCpu += procStatCpuSeconds(stat);
            usage.publishingWakes +=
                procStatusWakes(tasks.filePath(task + QStringLiteral("/status")));
        }
    }
    usage.stationCpu = procStatCpuSeconds(QStringLiteral("/proc/self/stat")) - simulator;
}

// The passes of the calling thread's event loop since the first call.
long eventLoopPasses() {
    thread_local long passes = 0;
    thread_local bool counting = false;
    if (!std::exchange(counting, true))
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                             [] { ++passes; });
    return passes;
}

} // namespace

Usage usageNow() {
    Usage usage;
    usage.wall = ui::monotonicSeconds();
    usage.processCpu = cpuSeconds(RUSAGE_SELF);
    rusage thread{};
    getrusage(RUSAGE_THREAD, &thread);
    usage.threadCpu = seconds(thread.ru_utime) + seconds(thread.ru_stime);
    usage.threadWakes = thread.ru_nvcsw;
    usage.threadPasses = eventLoopPasses();
    fillFromProc(usage);
    return usage;
}

void startCountingInstructions() {
#if TINTAVO5_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
#endif
}

void stopCountingInstructions() {
#if TINTAVO5_CALLGRIND
    CALLGRIND_DUMP_STATS_AT("measured window");
    CALLGRIND_STOP_INSTRUMENTATION;
#endif
}

long peakRssKiB() {
    return statusKiB("VmHWM");
}

long currentRssKiB() {
    return statusKiB("VmRSS");
}

int openFileDescriptors() {
    // The listing itself holds one descriptor while it reads.
    const QDir::Filters every =
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(every).size()) - 1;
}

QByteArrayList dataRowsIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList rows;
    bool captionsSeen = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (captionsSeen && !line.isEmpty())
            rows << line;
        else
            captionsSeen = captionsSeen || line.startsWith("Date\tTime\t");
    }
    return rows;
}

qsizetype rowsInDataFile(const QString& path) {
    return dataRowsIn(path).size();
}

SensorRack::SensorRack() : m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName(RackThreadName);
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SensorRack::~SensorRack() {
    onRackThread([this] { m_sensors.clear(); });
    m_thread.quit();
    m_thread.wait();
}

void SensorRack::onRackThread(const std::function<void()>& work) const {
    QMetaObject::invokeMethod(m_context.get(), work, Qt::BlockingQueuedConnection);
}

void SensorRack::add(simulator::SensorConfig config) {
    QString error;
    bool started = false;
    onRackThread([&] {
        m_sensors.push_back(std::make_unique<simulator::SimulatedSensor>(config));
        started = m_sensors.back()->start(&error);
    });
    if (!started)
        qFatal("a simulated sensor does not start: %s", qPrintable(error));
}

quint16 SensorRack::tcpPort(int i) const {
    return m_sensors.at(static_cast<std::size_t>(i))->tcpPort();
}

QString SensorRack::ptyPath(int i) const {
    return m_sensors.at(static_cast<std::size_t>(i))->ptyPath();
}

QString SensorRack::ptyDevice(int i) const {
    const simulator::SimulatedSensor& sensor = *m_sensors.at(static_cast<std::size_t>(i));
    return sensor.linkPath().isEmpty() ? sensor.ptyPath() : sensor.linkPath();
}

void SensorRack::goAway(int i) {
    onRackThread([this, i] { m_sensors.at(static_cast<std::size_t>(i))->goAway(); });
}

qint64 SensorRack::sumOverSensors(int (simulator::SimulatedSensor::*count)() const) const {
    qint64 total = 0;
    onRackThread([&] {
        for (const auto& sensor : m_sensors)
            total += ((*sensor).*count)();
    });
    return total;
}

int SensorRack::timesGone() const {
    return static_cast<int>(sumOverSensors(&simulator::SimulatedSensor::timesGone));
}

qint64 SensorRack::framesSent() const {
    return sumOverSensors(&simulator::SimulatedSensor::framesSent);
}

BenchStation::BenchStation() {
    m_popups.setFailureHandler([](const QString& description) {
        std::fprintf(stderr, "unexpected popup: %s\n", qPrintable(description));
    });
    m_workstation = app::StartStation(m_window, m_directory.path());
    if (!m_workstation)
        qFatal("the station does not start");
    const QString data = m_directory.path() + QStringLiteral("/data");
    QDir().mkpath(data);
    ui::OutputFilePanel* output = m_window.panels.outputFilePanel();
    output->saveToFile->setValue(1);
    output->nameManual->setValue(0);
    output->nameAuto->setValue(1);
    output->directory->setText(data);
    output->extension->setText(QStringLiteral("dat"));
    // Date, time, X s, Y i, INT M and Delta C in every row.
    for (int item = 1; item <= station::DataItemCount; ++item)
        output->saveDataOf(item)->setValue(item >= 4 && item <= 6 ? 1 : item == 14 ? 1 : 0);
    for (int n = 1; n <= station::SensorCount; ++n)
        m_window.panels.sensorSub(n)->enable->setValue(0);
}

BenchStation::~BenchStation() {
    app::EndStation(std::move(m_workstation));
}

QString BenchStation::dataFile(int n) const {
    return m_directory.path() + QStringLiteral("/data/_Sensor %1.dat").arg(n);
}

void BenchStation::enable(int n) {
    ui::SensorSubPanel* sub = m_window.panels.sensorSub(n);
    sub->enable->setValue(1);
    sub->name->setText(QStringLiteral("Sensor %1").arg(n));
    configuration::RefreshConfigurationState(m_window);
}

void BenchStation::attach(int n, const SensorRack& rack, int i,
                          simulator::SensorConfig::Transport transport,
                          station::BaudRate baudRate) {
    enable(n);
    ui::SensorSubPanel* sub = m_window.panels.sensorSub(n);
    if (transport == simulator::SensorConfig::Transport::Tcp) {
        sub->protocol->setValue(station::LinkKind::Tcp);
        sub->ipAddress->setText(QStringLiteral("127.0.0.1"));
        sub->portNumber->setText(QString::number(rack.tcpPort(i)));
    } else {
        const int port = 10 + n;
        sub->protocol->setValue(station::LinkKind::Rs232);
        sub->comPort->setValue(port);
        sub->baudRate->setValue(baudRate);
        mapSerialPort(m_model.settingsDirectory(), port, rack.ptyDevice(i));
    }
    configuration::RefreshConfigurationState(m_window);
}

void BenchStation::setRecordMode(station::RecordMode mode, int interval, int count) {
    ui::RecordModePanel* record = m_window.panels.recordModePanel();
    record->mode->setValue(mode);
    record->interval->setValue(interval);
    record->count->setValue(count);
}

void BenchStation::setReconnectSeconds(int seconds) {
    QSettings settings(model::StationSettings::filePath(m_model.settingsDirectory()),
                       QSettings::IniFormat);
    settings.setValue(QLatin1String(model::StationSettings::ReconnectSecondsKey), seconds);
}

void BenchStation::setSyncSeconds(int seconds) {
    QSettings settings(model::StationSettings::filePath(m_model.settingsDirectory()),
                       QSettings::IniFormat);
    settings.setValue(QLatin1String(model::StationSettings::SyncSecondsKey), seconds);
}

void BenchStation::hideWindows() {
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
}

void BenchStation::setSaving(bool on) {
    m_window.panels.outputFilePanel()->saveToFile->setValue(on);
}

void BenchStation::saveAllValues() {
    for (int item = 1; item <= station::DataItemCount; ++item)
        m_window.panels.outputFilePanel()->saveDataOf(item)->setValue(1);
}

void BenchStation::run(const std::function<void()>& onTick, int tickMs) {
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, onTick);
    ticker.start(tickMs);
    // The run goes on from the event loop; this returns when it has ended.
    QEventLoop untilEnded;
    QObject::connect(&m_workstation->run, &monitoring::RunController::finished, &untilEnded,
                     &QEventLoop::quit);
    m_window.panels.menuBar().runStart->trigger();
    if (m_model.runUnderWay())
        untilEnded.exec();
}

void BenchStation::stop() {
    m_window.panels.menuBar().runStop->trigger();
}

bool BenchStation::looping() const {
    return m_model.runLooping();
}

double BenchStation::measurements() const {
    double total = 0;
    for (int n = 1; n <= station::SensorCount; ++n)
        total += double(m_model.sensor(n).measurementCount);
    return total;
}

qsizetype BenchStation::rowsWritten(bool* matchesCounts) const {
    qsizetype total = 0;
    bool matches = true;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const qsizetype rows = rowsInDataFile(dataFile(n));
        matches = matches && rows == m_model.sensor(n).measurementCount;
        total += rows;
    }
    if (matchesCounts)
        *matchesCounts = matches;
    return total;
}

qsizetype BenchStation::stitchedRows() const {
    qsizetype stitched = 0;
    for (int n = 1; n <= station::SensorCount; ++n)
        for (const QByteArray& row : dataRowsIn(dataFile(n))) {
            const auto measurement = measurementOfRow(row);
            stitched +=
                measurement && simulator::SensorEngine::isWholeMeasurement(*measurement) ? 0 : 1;
        }
    return stitched;
}

qsizetype BenchStation::framesMissingInTheMiddle() const {
    qsizetype missing = 0;
    for (int n = 1; n <= station::SensorCount; ++n)
        for (const MissingFrames& gap : missingFramesOf(dataRowsIn(dataFile(n))))
            missing += gap.count;
    return missing;
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

void printTable(const QString& title, const QStringList& header, const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QString& caption : header)
        widths << caption.size();
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    const auto line = [&widths](const QStringList& cells) {
        QString text = QStringLiteral("|");
        for (qsizetype c = 0; c < widths.size(); ++c)
            text += u' ' + cells.value(c).leftJustified(widths[c]) + QStringLiteral(" |");
        return text;
    };
    QString rule = QStringLiteral("|");
    for (qsizetype width : widths)
        rule += QString(width + 2, u'-') + u'|';
    std::printf("\n%s\n\n%s\n%s\n", qPrintable(title), qPrintable(line(header)), qPrintable(rule));
    for (const QStringList& row : rows)
        std::printf("%s\n", qPrintable(line(row)));
    std::fflush(stdout);
}

} // namespace bench
