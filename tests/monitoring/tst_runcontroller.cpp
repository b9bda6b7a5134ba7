// The run with no window at all: a QCoreApplication, the model, the run and simulated sensors.
// The program links no Qt Widgets and no Qt Gui (a CTest checks its libraries).

#include "SerialPortMapping.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "model/StationModel.h"
#include "monitoring/RunController.h"
#include "monitoring/RunQuestions.h"
#include "station/BaudRates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using simulator::SensorConfig;
using simulator::SimulatedSensor;
using station::RunState;

namespace {

constexpr int PatienceMs = int(Patience * 1000);
using station::BaudRate;

// Answers the run's questions from a script and keeps what it was told.
class ScriptedQuestions : public monitoring::RunQuestions {
public:
    QStringList told;
    QStringList asked;
    QList<bool> confirmations;

    void tell(const QString& title, const QString& text) override { told << title + u'|' + text; }
    bool confirm(const QString& title, const QString& text) override {
        asked << title + u'|' + text;
        return !confirmations.isEmpty() && confirmations.takeFirst();
    }
    QString askParameter(const QString&, const QString&, int) override { return {}; }
    std::optional<QString> chooseOutputFile(const QString&, const QString&) override {
        return std::nullopt;
    }
};

// Keeps every measurement and every change of the run the model tells of.
class Listener : public model::StationEvents {
public:
    explicit Listener(model::StationModel& model) : m_model(model) { m_model.addListener(this); }
    ~Listener() override { m_model.removeListener(this); }

    QList<station::Measurement> measurements;
    QList<RunState> runStates;

    void measurementTaken(const station::Measurement& measurement) override {
        measurements << measurement;
    }
    void runChanged() override { runStates << m_model.runState; }

private:
    model::StationModel& m_model;
};

QByteArrayList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

} // namespace

class RunControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void countedRunWithoutAWindow_data();
    void countedRunWithoutAWindow();
    void refusingASilentSensorEndsTheRunBeforeItsLoop();
    void stopWhileASensorIsBeingSetUpSendsNothingMore();

private:
    SimulatedSensor& addSensor(int n, SensorConfig::Transport transport, SensorConfig config = {});
    QString dataFile(int n) const {
        return m_directory->filePath(QStringLiteral("_Line %1.dat").arg(n));
    }

    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<model::StationModel> m_model;
    std::unique_ptr<ScriptedQuestions> m_questions;
    std::unique_ptr<QTimer> m_tick;
    std::unique_ptr<monitoring::RunController> m_run;
    station::Configuration m_configuration;
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;
};

void RunControllerTest::init() {
    m_directory = std::make_unique<QTemporaryDir>();
    m_model = std::make_unique<model::StationModel>();
    m_model->programDirectory = m_directory->path();
    m_model->settingsDirectory = m_directory->path();
    m_questions = std::make_unique<ScriptedQuestions>();
    m_tick = std::make_unique<QTimer>();
    m_run = std::make_unique<monitoring::RunController>(*m_model, *m_questions, *m_tick);
    m_configuration = {};
    station::OutputFileConfiguration& output = m_configuration.output;
    output.saveToFile = true;
    output.nameAuto = true;
    output.directory = m_directory->path();
    output.extension = QStringLiteral("dat");
    output.saveItem.at(int(station::DataItem::Xs) - 1) = true;
    output.saveItem.at(int(station::DataItem::DeltaC) - 1) = true;
    m_configuration.record = {station::RecordMode::Counted, 0, 3};
}

void RunControllerTest::cleanup() {
    m_run.reset();
    m_sensors.clear();
}

SimulatedSensor& RunControllerTest::addSensor(int n, SensorConfig::Transport transport,
                                              SensorConfig config) {
    config.transport = transport;
    config.baud =
        transport == SensorConfig::Transport::Pty ? station::baudRateOf(BaudRate::Baud115200) : 0;
    config.identification = QStringLiteral("SIM %1").arg(n);
    m_sensors.push_back(std::make_unique<SimulatedSensor>(config));
    SimulatedSensor& sensor = *m_sensors.back();
    QString error;
    if (!sensor.start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    station::SensorConfiguration& settings = m_configuration.sensors.at(n - 1);
    settings.enable = true;
    settings.sensorName = QStringLiteral("Line %1").arg(n);
    settings.deltaCTolerance = config.tolerance;
    if (transport == SensorConfig::Transport::Tcp) {
        settings.link.linkKind = station::LinkKind::Tcp;
        settings.link.serverName = QStringLiteral("127.0.0.1");
        settings.link.portNumber = QString::number(sensor.tcpPort());
    } else {
        settings.link.linkKind = station::LinkKind::Rs232;
        settings.link.comPort = quint16(10 + n);
        settings.link.baudRate = BaudRate::Baud115200;
        mapSerialPort(m_model->settingsDirectory, 10 + n, sensor.ptyPath());
    }
    return sensor;
}

void RunControllerTest::countedRunWithoutAWindow_data() {
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::newRow("TCP") << SensorConfig::Transport::Tcp;
    QTest::newRow("RS-232") << SensorConfig::Transport::Pty;
}

void RunControllerTest::countedRunWithoutAWindow() {
    QFETCH(SensorConfig::Transport, transport);
    SensorConfig config;
    config.setXs = 512;
    config.setYi = 480;
    config.setIntM = 300;
    addSensor(3, transport, config);
    Listener listener(*m_model);
    m_run->start(m_configuration);
    QCOMPARE(m_run->state(), RunState::SettingUp); // the set-up goes on from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(m_run->state(), RunState::Idle, PatienceMs);

    QVERIFY2(m_model->runReachedLoop,
             qPrintable((m_questions->told + m_questions->asked).join(u'/')));
    QCOMPARE(m_model->cycleCount, quint16(3));
    QCOMPARE(listener.runStates, (QList<RunState>{RunState::Running, RunState::Idle}));
    QCOMPARE(listener.measurements.size(), 3);
    for (int i = 0; i < listener.measurements.size(); ++i) {
        const station::Measurement& m = listener.measurements[i];
        QCOMPARE(m.sensor, 3);
        QCOMPARE(m.record, i + 1);
        QCOMPARE(m.setXs, qint16(512));
        QCOMPARE(m.setIntM, qint16(300));
        QCOMPARE(m.outOfTolerance,
                 station::isOutOfTolerance(m[station::DataItem::DeltaC], config.tolerance));
    }
    const QByteArrayList lines = linesOf(dataFile(3));
    QVERIFY(lines.contains("Setvalue for X s = 512\r"));
    // The header's caption line, three rows and the empty rest behind the last CR LF.
    const qsizetype captions = lines.indexOf("Date\tTime\tX s\tDelta C\t\r");
    QVERIFY(captions > 0);
    QCOMPARE(lines.size() - captions - 2, 3);
    const station::Measurement& last = listener.measurements.last();
    QVERIFY(lines.at(lines.size() - 2)
                .endsWith(QByteArray::number(last[station::DataItem::Xs]) + '\t' +
                          QByteArray::number(last[station::DataItem::DeltaC]) + "\t\r"));
    QCOMPARE(m_model->sensor(3).linkState, station::LinkState::Idle);
    QCOMPARE(m_model->sensor(3).identification, QStringLiteral("SIM 3"));
    QVERIFY(m_questions->told.isEmpty());
}

void RunControllerTest::refusingASilentSensorEndsTheRunBeforeItsLoop() {
    SensorConfig silent;
    silent.faults.silent = true;
    addSensor(1, SensorConfig::Transport::Tcp, silent);
    SimulatedSensor& second = addSensor(2, SensorConfig::Transport::Tcp);
    m_questions->confirmations = {false};
    m_run->start(m_configuration);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->state(), RunState::Idle, 2 * PatienceMs);
    QCOMPARE(m_questions->asked,
             QStringList{QStringLiteral("ATTENTION!|Can not establish connection to Sensor:\nLine "
                                        "1\nPlease check connection or disable sensor.\n\nDo you "
                                        "want to proceed anyway?")});
    QCOMPARE(m_questions->told, QStringList{QStringLiteral("INFO!|Recording aborted.")});
    QVERIFY(!m_model->runReachedLoop);
    QCOMPARE(second.engine().requestsReceived(), 0); // later sensors are not tried
    QVERIFY(!QFile::exists(dataFile(1)));
}

void RunControllerTest::stopWhileASensorIsBeingSetUpSendsNothingMore() {
    SensorConfig slow;
    slow.faults.delayMs = 1000;
    SimulatedSensor& sensor = addSensor(1, SensorConfig::Transport::Tcp, slow);
    m_run->start(m_configuration);
    QTRY_VERIFY_WITH_TIMEOUT(sensor.engine().requestsReceived() >= 2, PatienceMs);
    m_run->stop();
    QCOMPARE(m_run->state(), RunState::Idle); // at once: nothing is waited for
    const int requests = sensor.engine().requestsReceived();
    QTRY_VERIFY_WITH_TIMEOUT(!sensor.hasClient(), PatienceMs);
    QCOMPARE(sensor.engine().requestsReceived(), requests);
    QVERIFY(!m_model->runReachedLoop);
    QVERIFY(m_questions->told.isEmpty() && m_questions->asked.isEmpty());
}

QTEST_GUILESS_MAIN(RunControllerTest)
#include "tst_runcontroller.moc"
