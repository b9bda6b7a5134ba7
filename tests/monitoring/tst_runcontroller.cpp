// The run with no window at all: a QCoreApplication, the model, the run and simulated sensors.
// The program links no Qt Widgets and no Qt Gui (a CTest checks its libraries).

#include "SerialPortMapping.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "model/StationModel.h"
#include "monitoring/DataFileNames.h"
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

// A sensor that never answers.
const SensorConfig Silent = [] {
    SensorConfig config;
    config.faults.silent = true;
    return config;
}();

using monitoring::Notice;
using monitoring::Reply;

// Answers the run's questions from a script, at once, later from the event loop, or when the test
// says, and keeps what it was asked and told.
class ScriptedQuestions : public monitoring::RunQuestions {
public:
    enum class Answering { AtOnce, Later, Held };

    Answering answering = Answering::AtOnce;
    QList<bool> confirmations; // going on without a sensor, overwriting: in the order asked
    QStringList parameterAnswers;
    std::optional<QString> chosenFile;

    QStringList told;
    QList<Notice> notices;
    QStringList asked;
    QList<monitoring::SilentSensorQuestion> silentSensors;
    QList<monitoring::OverwriteQuestion> overwrites;
    QList<monitoring::ParameterQuestion> parameters;
    QList<monitoring::OutputFileQuestion> outputFiles;
    // With Answering::Held: the reply of the last question, bound to its answer.
    std::function<void()> held;

    void tell(const monitoring::RunNotice& notice, Reply<> read) override {
        told << notice.title + u'|' + notice.text;
        notices << notice.kind;
        answer(std::move(read));
    }
    void goOnWithoutSensor(const monitoring::SilentSensorQuestion& question,
                           Reply<bool> goOn) override {
        silentSensors << question;
        asked << question.title() + u'|' + question.text();
        answer([goOn = std::move(goOn), yes = nextConfirmation()] { goOn(yes); });
    }
    void overwriteFiles(const monitoring::OverwriteQuestion& question,
                        Reply<bool> overwrite) override {
        overwrites << question;
        asked << question.title() + u'|' + question.text();
        answer([overwrite = std::move(overwrite), yes = nextConfirmation()] { overwrite(yes); });
    }
    void productParameter(const monitoring::ParameterQuestion& question,
                          Reply<QString> reply) override {
        parameters << question;
        const QString given = parameterAnswers.isEmpty() ? QString() : parameterAnswers.takeFirst();
        answer([reply = std::move(reply), given] { reply(given); });
    }
    void outputFile(const monitoring::OutputFileQuestion& question,
                    Reply<std::optional<QString>> chosen) override {
        outputFiles << question;
        answer([chosen = std::move(chosen), file = chosenFile] { chosen(file); });
    }

private:
    bool nextConfirmation() { return !confirmations.isEmpty() && confirmations.takeFirst(); }
    void answer(std::function<void()> reply) {
        switch (answering) {
        case Answering::AtOnce:
            reply();
            break;
        case Answering::Later:
            QTimer::singleShot(AnswerDelayMs, &m_context, std::move(reply));
            break;
        case Answering::Held:
            held = std::move(reply);
            break;
        }
    }

    static constexpr int AnswerDelayMs = 20; // long enough for other events to come first
    QObject m_context;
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
    void runChanged() override { runStates << m_model.runState(); }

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
    void everyQuestionCarriesItsDataAndIsAnswered_data();
    void everyQuestionCarriesItsDataAndIsAnswered();
    void stopWhileAQuestionIsOpenEndsTheRunOnceAnswered_data();
    void stopWhileAQuestionIsOpenEndsTheRunOnceAnswered();
    void answerAfterTheRunWentChangesNothing();

private:
    SimulatedSensor& addSensor(int n, SensorConfig::Transport transport, SensorConfig config = {});
    // Silent sensor 1 and sensor 2 on TCP; the run started, and the question whether it goes on
    // without sensor 1 held open, to be answered with goOn. False when it was not asked.
    [[nodiscard]] bool openTheSilentSensorQuestion(bool goOn);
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
    m_model->setDirectories(m_directory->path(), m_directory->path());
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

bool RunControllerTest::openTheSilentSensorQuestion(bool goOn) {
    addSensor(1, SensorConfig::Transport::Tcp, Silent);
    addSensor(2, SensorConfig::Transport::Tcp);
    m_questions->answering = ScriptedQuestions::Answering::Held;
    m_questions->confirmations = {goOn};
    m_run->start(m_configuration);
    return QTest::qWaitFor([this] { return bool(m_questions->held); }, 2 * PatienceMs);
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
        mapSerialPort(m_model->settingsDirectory(), 10 + n, sensor.ptyPath());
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

    QVERIFY2(m_model->runReachedLoop(),
             qPrintable((m_questions->told + m_questions->asked).join(u'/')));
    QCOMPARE(m_model->cycleCount(), quint16(3));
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
    addSensor(1, SensorConfig::Transport::Tcp, Silent);
    SimulatedSensor& second = addSensor(2, SensorConfig::Transport::Tcp);
    m_questions->confirmations = {false};
    m_run->start(m_configuration);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->state(), RunState::Idle, 2 * PatienceMs);
    QCOMPARE(m_questions->asked,
             QStringList{QStringLiteral("ATTENTION!|Can not establish connection to Sensor:\nLine "
                                        "1\nPlease check connection or disable sensor.\n\nDo you "
                                        "want to proceed anyway?")});
    QCOMPARE(m_questions->told, QStringList{QStringLiteral("INFO!|Recording aborted.")});
    QVERIFY(!m_model->runReachedLoop());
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
    QVERIFY(!m_model->runReachedLoop());
    QVERIFY(m_questions->told.isEmpty() && m_questions->asked.isEmpty());
}

void RunControllerTest::everyQuestionCarriesItsDataAndIsAnswered_data() {
    QTest::addColumn<ScriptedQuestions::Answering>("answering");
    QTest::newRow("answered at once") << ScriptedQuestions::Answering::AtOnce;
    QTest::newRow("answered later") << ScriptedQuestions::Answering::Later;
}

// A start that asks every question: product parameter 6 (first with a reply that cannot be part
// of a file name), going on without silent sensor 1, the manual output file, and overwriting
// sensor 2's existing data file.
void RunControllerTest::everyQuestionCarriesItsDataAndIsAnswered() {
    QFETCH(ScriptedQuestions::Answering, answering);
    addSensor(1, SensorConfig::Transport::Tcp, Silent);
    addSensor(2, SensorConfig::Transport::Tcp);
    m_configuration.parameters.at(5) = {1, QStringLiteral("Operator")};
    m_configuration.output.nameManual = 1;
    m_configuration.output.nameAuto = 0;
    const QString chosen = m_directory->filePath(QStringLiteral("Batch.dat"));
    const QString existing = monitoring::dataFileNameFor(
        monitoring::manualBasePath(chosen), QStringLiteral("Line 2"), QStringLiteral("dat"));
    QFile stale(existing);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    m_questions->answering = answering;
    m_questions->parameterAnswers = {QStringLiteral("K.M."), QStringLiteral("Kim")};
    m_questions->confirmations = {true, true};
    m_questions->chosenFile = chosen;

    m_run->start(m_configuration);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->state(), RunState::Idle, 2 * PatienceMs);

    QCOMPARE(m_questions->parameters.size(), 2);
    for (const monitoring::ParameterQuestion& question : m_questions->parameters) {
        QCOMPARE(question.parameter, 6);
        QCOMPARE(question.prompt, QStringLiteral("Operator"));
        QCOMPARE(question.maxLength, station::limits::ProductParameter);
    }
    QCOMPARE(m_questions->notices, QList<Notice>{Notice::ForbiddenParameter});
    QCOMPARE(m_questions->told,
             QStringList{QStringLiteral("ATTENTION!|") + monitoring::forbiddenParameterMessage(6)});
    QCOMPARE(m_model->productParameter(6).value, QStringLiteral("Kim"));
    QCOMPARE(m_questions->silentSensors.size(), 1);
    QCOMPARE(m_questions->silentSensors[0].sensor, 1);
    QCOMPARE(m_questions->silentSensors[0].sensorName, QStringLiteral("Line 1"));
    QCOMPARE(m_questions->outputFiles.size(), 1);
    QCOMPARE(m_questions->outputFiles[0].startDirectory, m_model->programDirectory());
    QCOMPARE(m_questions->overwrites.size(), 1);
    QCOMPARE(m_questions->overwrites[0].existingFiles, QStringList{existing});
    QCOMPARE(m_questions->asked.last(),
             QStringLiteral("ATTENTION!|Attention! The following file(s) already exist(s):\r\n") +
                 existing +
                 QStringLiteral("\r\n\r\nDo you want to delete the existing file(s) and run "
                                "the data recording?"));

    QVERIFY(m_model->runReachedLoop());
    QCOMPARE(m_model->cycleCount(), quint16(3));
    QVERIFY(!m_model->sensor(1).inRun); // it sat out the run
    const QByteArrayList lines = linesOf(existing);
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) {
        return line.startsWith("Parameter 6:\tOperator = Kim\r");
    }));
    const qsizetype captions = lines.indexOf("Date\tTime\tX s\tDelta C\t\r");
    QVERIFY(captions > 0);
    QCOMPARE(lines.size() - captions - 2, 3);
}

void RunControllerTest::stopWhileAQuestionIsOpenEndsTheRunOnceAnswered_data() {
    QTest::addColumn<bool>("goOn");
    QTest::newRow("go on") << true;
    QTest::newRow("do not go on") << false;
}

void RunControllerTest::stopWhileAQuestionIsOpenEndsTheRunOnceAnswered() {
    QFETCH(bool, goOn);
    QVERIFY(openTheSilentSensorQuestion(goOn));
    m_run->stop();
    // The question stays open; the run waits for its answer.
    QCOMPARE(m_run->state(), RunState::SettingUp);
    QCoreApplication::processEvents();
    QCOMPARE(m_run->state(), RunState::SettingUp);

    std::exchange(m_questions->held, {})();
    QCOMPARE(m_run->state(), RunState::Idle);
    QVERIFY(!m_model->runReachedLoop());
    QVERIFY(m_questions->told.isEmpty()); // a stopped run is not "aborted"
    QVERIFY(!m_questions->held);
    QCOMPARE(m_sensors.at(1)->engine().requestsReceived(), 0);
    QVERIFY(!QFile::exists(dataFile(2)));
}

// The answer to a question whose run went with its controller is dropped.
void RunControllerTest::answerAfterTheRunWentChangesNothing() {
    QVERIFY(openTheSilentSensorQuestion(true));
    m_run.reset();
    std::exchange(m_questions->held, {})();
    QVERIFY(!m_questions->held);
    QCOMPARE(m_questions->silentSensors.size(), 1);
    QVERIFY(m_questions->parameters.isEmpty() && m_questions->outputFiles.isEmpty());
}

QTEST_GUILESS_MAIN(RunControllerTest)
#include "tst_runcontroller.moc"
