#include "monitoring/RunController.h"

#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "monitoring/FileNaming.h"
#include "monitoring/RunQuestions.h"
#include "monitoring/RunSummaryFile.h"
#include "station/StationTexts.h"

#include <algorithm>

namespace monitoring {

using sensorlink::SensorLink;
using sensorlink::SensorSetUp;
using station::RecordMode;
using station::RunState;

namespace {

constexpr int ReplyPauseMs = 500; // between a polling request and the taking of the replies

sensorlink::Frame order(quint16 code, quint16 parameter) {
    return sensorlink::EncodeRequest(sensorlink::RequestHeader, code, parameter);
}

// Lets go of an object whose signal may be under way right now: it goes once control is back in
// the event loop, and says nothing more to `receiver` meanwhile.
template <typename T> void discardLater(std::unique_ptr<T>& object, QObject* receiver) {
    if (!object)
        return;
    QObject::disconnect(object.get(), nullptr, receiver, nullptr);
    object.release()->deleteLater();
}

} // namespace

RunController::RunController(model::StationModel& model, RunQuestions& questions, QTimer& tick,
                             QObject* parent)
    : QObject(parent), m_model(model), m_questions(questions),
      m_asking(questions, [this] { return state() == RunState::SettingUp; }), m_tick(tick),
      m_dataFiles(model) {
    connect(&m_dataFiles, &DataFiles::problem, this, &RunController::dataFileProblem);
    connect(&m_dataFiles, &DataFiles::recovered, this, &RunController::dataFileRecovered);
    m_replyPause.setSingleShot(true);
    m_replyPause.setTimerType(Qt::PreciseTimer);
    connect(&m_replyPause, &QTimer::timeout, this, &RunController::replyPauseOver);
    m_drainLimit.setSingleShot(true);
    connect(&m_drainLimit, &QTimer::timeout, this, &RunController::drainOver);
    connect(&m_tick, &QTimer::timeout, this, &RunController::tickCame);
    for (int n = 1; n <= station::SensorCount; ++n) {
        QTimer& timer = at(n).retry;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this, n] { retry(n); });
    }
}

RunController::~RunController() {
    for (int n = 1; n <= station::SensorCount; ++n)
        closeLink(n);
}

RunState RunController::state() const {
    return m_model.runState();
}

void RunController::setState(RunState state) {
    if (m_model.runState() == state)
        return;
    m_model.setRunState(state);
    Q_EMIT stateChanged(state);
    // The listeners hear of the run once it takes measurements: its start, pauses and end.
    if (state == RunState::Running || state == RunState::Paused ||
        (state == RunState::Idle && m_model.runReachedLoop()))
        m_model.runChanged();
}

// ---- Commands -------------------------------------------------------------------------------

void RunController::start(const station::Configuration& configuration) {
    if (state() != RunState::Idle)
        return;
    m_configuration = configuration;
    // Answers to questions of an earlier run are not this one's.
    m_asking.nextRound();
    m_stopRequested = false;
    m_holdAtLoop = false;
    m_model.beginSetUp();
    setState(RunState::SettingUp);

    m_stationSettings = model::StationSettings::load(m_model.settingsDirectory());
    ReadRunSettings(m_model, m_configuration, m_stationSettings);
    m_model.resetMeasurementCounts();
    Q_EMIT displayReset();

    CheckRunSettings(m_model, m_configuration, m_asking,
                     [this](bool usable) { settingsChecked(usable); });
}

void RunController::pause() {
    switch (state()) {
    case RunState::SettingUp:
        // The loop begins held.
        m_holdAtLoop = true;
        break;
    case RunState::Running:
        if (m_model.runSettings().recordMode == RecordMode::Streaming)
            setContinuousOutput(false);
        setState(RunState::Paused);
        break;
    default:
        break;
    }
}

void RunController::resume() {
    switch (state()) {
    case RunState::SettingUp:
        m_holdAtLoop = false;
        break;
    case RunState::Paused:
        setState(RunState::Running);
        if (m_model.runSettings().recordMode == RecordMode::Streaming)
            setContinuousOutput(true);
        else
            nextCycleIfDue();
        break;
    default:
        break;
    }
}

void RunController::stop() {
    m_stopRequested = true;
    switch (state()) {
    case RunState::Idle:
    case RunState::Stopping:
        break;
    case RunState::SettingUp: {
        // While a sensor is being set up the run waits for nothing more. While a question is
        // open, the set-up sees the stop once it is answered.
        bool settingUpSensor = false;
        for (const Sensor& sensor : m_sensors)
            settingUpSensor = settingUpSensor || (sensor.setUp && sensor.setUp->isRunning());
        if (settingUpSensor)
            finish();
        break;
    }
    case RunState::Running:
    case RunState::Paused:
        if (m_model.runSettings().recordMode == RecordMode::Streaming) {
            drainAndFinish();
            break;
        }
        if (!m_awaitingReplies) {
            finish();
            break;
        }
        // The cycle under way ends as soon as every reply is in.
        setState(RunState::Stopping);
        if (everyReplyIn()) {
            m_replyPause.stop();
            replyPauseOver();
        }
        break;
    }
}

// ---- Set-up ---------------------------------------------------------------------------------

// Every step that asks a question ends with the question: an answer that comes at once runs the
// next step before the asking step returns, and nothing is left for it to do afterwards.

void RunController::settingsChecked(bool usable) {
    if (!usable) {
        finish();
        return;
    }
    CollectProductParameters(m_model, m_configuration, m_asking,
                             [this](bool collected) { parametersCollected(collected); });
}

void RunController::parametersCollected(bool collected) {
    if (!collected || stopRequested()) {
        finish();
        return;
    }
    connectNextSensor(0);
}

void RunController::connectNextSensor(int after) {
    for (int n = after + 1; n <= station::SensorCount; ++n) {
        if (m_model.sensor(n).inRun) {
            startSetUp(n);
            return;
        }
    }
    sensorsConnected();
}

void RunController::startSetUp(int n) {
    m_model.setLinkState(n, station::LinkState::Connecting);
    if (!openLink(n)) {
        // A link kind that opens nothing gets no answer.
        setUpFinished(n, {SensorSetUp::Outcome::NotIdentified, {}, {}, {}});
        return;
    }
    SensorSetUp& setUp = beginSetUp(n, &RunController::setUpFinished);
    connect(&setUp, &SensorSetUp::identified, this, [this, n](const QString& text) {
        m_model.setLinkState(n, station::LinkState::Connected, text);
        Q_EMIT connectionTested(text);
    });
    setUp.start();
}

SensorSetUp&
RunController::beginSetUp(int n, void (RunController::*done)(int, const SensorSetUp::Result&)) {
    Sensor& sensor = at(n);
    sensor.setUp =
        std::make_unique<SensorSetUp>(*sensor.link, SensorSetUp::Scope::IdentifyAndSetValues);
    connect(sensor.setUp.get(), &SensorSetUp::finished, this,
            [this, n, done](const SensorSetUp::Result& result) { (this->*done)(n, result); });
    return *sensor.setUp;
}

void RunController::setUpFinished(int n, const SensorSetUp::Result& result) {
    discardLater(at(n).setUp, this);
    if (stopRequested()) {
        finish();
        return;
    }
    if (result.outcome == SensorSetUp::Outcome::Answered) {
        takeSetValues(n, result.setValues);
        connectNextSensor(n);
        return;
    }
    if (result.outcome == SensorSetUp::Outcome::NotIdentified)
        Q_EMIT connectionTested(station::TimedOutStatus);
    askAboutSilentSensor(n);
}

void RunController::takeSetValues(int n, const sensorlink::SetValues& values) {
    m_model.setSetValues(n, values.xs, values.yi, values.intM);
    Q_EMIT setValuesChanged(n);
}

// A sensor that did not answer: the operator decides whether the run goes on without it.
void RunController::askAboutSilentSensor(int n) {
    m_model.setLinkState(n, station::LinkState::ConnectionFailure);
    setNoData(n, true);
    m_asking.goOnWithoutSensor({n, m_model.sensor(n).sensorName},
                               [this, n](bool goOn) { silentSensorAnswered(n, goOn); });
}

void RunController::silentSensorAnswered(int n, bool goOn) {
    if (!goOn) {
        if (stopRequested())
            finish();
        else
            tellAndFinish({Notice::RecordingAborted, station::PopupTitle::Info,
                           QStringLiteral("Recording aborted.")});
        return;
    }
    // The sensor sits out this run; its enable setting is not touched.
    m_model.setSensorInRun(n, false);
    closeLink(n);
    if (stopRequested()) {
        finish();
        return;
    }
    connectNextSensor(n);
}

void RunController::sensorsConnected() {
    if (stopRequested()) {
        finish();
        return;
    }
    BuildOutputFileNames(m_model, m_configuration, m_asking,
                         [this](NamingOutcome outcome) { outputFilesNamed(outcome); });
}

void RunController::outputFilesNamed(NamingOutcome outcome) {
    switch (outcome) {
    case NamingOutcome::Proceed:
        break;
    case NamingOutcome::NotChosen:
        tellAndFinish({Notice::NoOutputFile, station::PopupTitle::Attention,
                       QStringLiteral("No file name or an existing file name was selected. "
                                      "\nRecording will not be done.")});
        return;
    case NamingOutcome::Refused:
        finish();
        return;
    }
    if (stopRequested()) {
        finish();
        return;
    }
    if (!m_dataFiles.create(m_stationSettings.syncSeconds())) {
        tellAndFinish({Notice::OutputFileNotCreated, station::PopupTitle::Attention,
                       QStringLiteral("Can not create Output File.\n%1: %2")
                           .arg(m_dataFiles.failedPath(), m_dataFiles.failureReason())});
        return;
    }
    beginLoop();
}

void RunController::tellAndFinish(const RunNotice& notice) {
    m_asking.tell(notice, [this] { finish(); });
}

void RunController::beginLoop() {
    m_model.beginLoop();
    for (int n = 1; n <= station::SensorCount; ++n)
        at(n).inLoop = m_model.sensor(n).inRun;
    const bool held = m_holdAtLoop;
    setState(held ? RunState::Paused : RunState::Running);
    if (m_model.runSettings().recordMode == RecordMode::Streaming) {
        for (int n = 1; n <= station::SensorCount; ++n)
            if (m_model.sensor(n).inRun && at(n).link)
                at(n).link->setReception(SensorLink::Reception::Stream);
        // A pause chosen during the set-up keeps the sensors quiet until Continue.
        if (!held)
            setContinuousOutput(true);
        return;
    }
    m_measureRequest = order(sensorlink::OrderMeasure, 0);
    // An interval of 0 has a cycle follow the one before at once.
    if (m_model.runSettings().recordInterval > 0)
        m_tick.start(int(m_model.runSettings().recordInterval) * 1000);
    m_tickCame = false;
    if (!held)
        startCycle();
}

// ---- Links ----------------------------------------------------------------------------------

bool RunController::openLink(int n) {
    closeLink(n);
    const station::LinkSettings& settings = m_model.sensor(n).link;
    at(n).link =
        sensorlink::makeSensorLink(settings, m_stationSettings.serialDevice(settings.comPort));
    at(n).overrunSeen = 0;
    at(n).brokenSeen = 0;
    if (!at(n).link)
        return false;
    watchLink(n);
    return true;
}

void RunController::watchLink(int n) {
    SensorLink* link = at(n).link.get();
    connect(link, &SensorLink::stateChanged, this,
            [this, n](SensorLink::State state) { linkStateChanged(n, state); });
    connect(link, &SensorLink::replyReceived, this,
            [this, n](const QByteArray& bytes, qint64) { replyReceived(n, bytes); });
    connect(link, &SensorLink::framesReceived, this,
            [this, n](const sensorlink::ReceivedFrames& frames) { framesReceived(n, frames); });
    connect(link, &SensorLink::drained, this, [this, n] { linkDrained(n); });
}

void RunController::linkStateChanged(int n, SensorLink::State state) {
    updateConnecting();
    if (state != SensorLink::State::Lost)
        return;
    // A sensor being set up hears of it through its set-up.
    if (at(n).setUp && at(n).setUp->isRunning())
        return;
    sensorLost(n);
    if (at(n).draining)
        linkDrained(n);
}

void RunController::updateConnecting() {
    const bool connecting = std::any_of(m_sensors.begin(), m_sensors.end(), [](const Sensor& s) {
        return s.link && s.link->state() == SensorLink::State::Opening;
    });
    if (connecting == m_connecting)
        return;
    m_connecting = connecting;
    Q_EMIT connectingChanged(connecting);
}

void RunController::sendToActiveSensors(const sensorlink::Frame& frame) {
    for (int n = 1; n <= station::SensorCount; ++n)
        if (m_model.sensor(n).inRun && at(n).link)
            at(n).link->send(frame);
}

void RunController::setContinuousOutput(bool on) {
    sendToActiveSensors(order(sensorlink::OrderContinuousOutput, on ? 1 : 0));
}

void RunController::closeLink(int n) {
    Sensor& sensor = at(n);
    if (sensor.setUp) {
        QObject::disconnect(sensor.setUp.get(), nullptr, this, nullptr);
        sensor.setUp->abort();
        discardLater(sensor.setUp, this);
    }
    if (sensor.link) {
        QObject::disconnect(sensor.link.get(), nullptr, this, nullptr);
        sensor.link->close();
        discardLater(sensor.link, this);
    }
    updateConnecting();
}

// ---- Measurements ---------------------------------------------------------------------------

void RunController::replyReceived(int n, const QByteArray& bytes) {
    Sensor& sensor = at(n);
    if (!m_awaitingReplies || !sensor.reply.isEmpty() || !m_model.sensor(n).inRun)
        return;
    sensor.reply = bytes;
    // After a Stop the cycle's pause lasts only until every reply is in.
    if (state() == RunState::Stopping && everyReplyIn()) {
        m_replyPause.stop();
        replyPauseOver();
    }
}

void RunController::framesReceived(int n, const sensorlink::ReceivedFrames& frames) {
    const bool taking = state() == RunState::Running || drainingStream();
    if (!taking || !m_model.sensor(n).inRun)
        return;
    // A link counts what it dropped since it was opened; the sensor counts over the whole run.
    if (const SensorLink* link = at(n).link.get()) {
        Sensor& sensor = at(n);
        m_model.countDroppedFrames(n, link->overrunFrames() - sensor.overrunSeen,
                                   link->brokenFrames() - sensor.brokenSeen);
        sensor.overrunSeen = link->overrunFrames();
        sensor.brokenSeen = link->brokenFrames();
    }
    for (const sensorlink::ReceivedFrame& frame : frames)
        take(n, frame.bytes, frame.receivedMs);
    // One write for the whole batch, before control goes back to the event loop.
    m_dataFiles.flush(n);
}

void RunController::take(int n, const sensorlink::Frame& frame, qint64 receivedMs) {
    const station::Measurement measurement =
        m_model.takeMeasurement(n, station::measurementValuesOf(frame), receivedMs);
    m_dataFiles.append(measurement);
    setNoData(n, false);
    m_model.measurementTaken(measurement);
}

void RunController::setNoData(int n, bool shown) {
    Sensor& sensor = at(n);
    if (sensor.noDataShown == shown)
        return;
    sensor.noDataShown = shown;
    Q_EMIT noDataChanged(n, shown);
}

// ---- Polling --------------------------------------------------------------------------------

void RunController::startCycle() {
    m_tickCame = false;
    m_awaitingReplies = true;
    for (int n = 1; n <= station::SensorCount; ++n) {
        at(n).reply.clear();
        if (m_model.sensor(n).inRun && at(n).link)
            at(n).link->request(m_measureRequest);
    }
    m_replyPause.start(ReplyPauseMs);
}

void RunController::replyPauseOver() {
    m_awaitingReplies = false;
    for (int n = 1; n <= station::SensorCount; ++n) {
        if (!m_model.sensor(n).inRun)
            continue;
        const QByteArray& reply = at(n).reply;
        if (reply.size() < station::FrameBytes) {
            setNoData(n, true);
            continue;
        }
        sensorlink::Frame frame{};
        std::copy_n(reply.constData(), station::FrameBytes, frame.begin());
        // A polled reply is taken, and its row written, when the cycle collects it.
        take(n, frame, QDateTime::currentMSecsSinceEpoch());
    }
    m_dataFiles.flushAll();
    m_model.countCycle();
    if (stopRequested() || (m_model.runSettings().recordMode == RecordMode::Counted &&
                            m_model.cycleCount() == m_model.runSettings().recordCount)) {
        finish();
        return;
    }
    nextCycleIfDue();
}

void RunController::tickCame() {
    m_tickCame = true;
    nextCycleIfDue();
}

// The next cycle starts at the first tick after the last one began (at once when it came during
// a long cycle or a pause), never during a pause.
void RunController::nextCycleIfDue() {
    const bool ticking = m_model.runSettings().recordInterval > 0;
    if (state() == RunState::Running && m_model.runSettings().recordMode != RecordMode::Streaming &&
        !m_awaitingReplies && (m_tickCame || !ticking))
        startCycle();
}

bool RunController::everyReplyIn() const {
    for (int n = 1; n <= station::SensorCount; ++n)
        if (m_model.sensor(n).inRun && m_sensors.at(n - 1).reply.size() < station::FrameBytes)
            return false;
    return true;
}

// ---- Recovery -------------------------------------------------------------------------------

void RunController::sensorLost(int n) {
    m_model.setSensorInRun(n, false);
    closeLink(n);
    m_model.setLinkState(n, station::LinkState::Disconnected);
    // Its last figures stay on the panels, but no longer as if they were live.
    setNoData(n, true);
    // Only the sensors the loop began with come back: one that failed at the start was left out
    // by the operator's choice.
    if (m_model.runSettings().reconnectSeconds > 0 && at(n).inLoop && m_model.runLooping())
        at(n).retry.start(m_model.runSettings().reconnectSeconds * 1000);
}

void RunController::retry(int n) {
    if (!m_model.runLooping() || stopRequested())
        return;
    if (!openLink(n)) {
        at(n).retry.start(m_model.runSettings().reconnectSeconds * 1000);
        return;
    }
    beginSetUp(n, &RunController::recovered).start();
}

void RunController::recovered(int n, const SensorSetUp::Result& result) {
    discardLater(at(n).setUp, this);
    if (!m_model.runLooping() || stopRequested()) {
        closeLink(n);
        return;
    }
    if (result.outcome != SensorSetUp::Outcome::Answered) {
        closeLink(n);
        at(n).retry.start(m_model.runSettings().reconnectSeconds * 1000);
        return;
    }
    // The set values shown follow the sensor; its data file keeps those of the run's start.
    takeSetValues(n, result.setValues);
    m_model.setSensorInRun(n, true);
    m_model.setLinkState(n, station::LinkState::Connected, result.identification);
    setNoData(n, false);
    if (m_model.runSettings().recordMode == RecordMode::Streaming) {
        at(n).link->setReception(SensorLink::Reception::Stream);
        if (state() == RunState::Running)
            at(n).link->send(order(sensorlink::OrderContinuousOutput, 1));
    }
}

// ---- The end --------------------------------------------------------------------------------

void RunController::drainAndFinish() {
    setState(RunState::Stopping);
    m_drainLimit.start(MaxDrainMs);
    const sensorlink::Frame stopOrder = order(sensorlink::OrderContinuousOutput, 0);
    bool awaited = false;
    for (int n = 1; n <= station::SensorCount; ++n) {
        Sensor& sensor = at(n);
        sensor.draining = m_model.sensor(n).inRun && sensor.link &&
                          sensor.link->state() == SensorLink::State::Open;
        if (sensor.draining)
            sensor.link->endStream(stopOrder);
        awaited = awaited || sensor.draining;
    }
    if (!awaited)
        drainOver();
}

bool RunController::drainingStream() const {
    return state() == RunState::Stopping &&
           m_model.runSettings().recordMode == RecordMode::Streaming;
}

void RunController::linkDrained(int n) {
    at(n).draining = false;
    if (!drainingStream())
        return;
    for (const Sensor& sensor : m_sensors)
        if (sensor.draining)
            return;
    drainOver();
}

void RunController::drainOver() {
    // What a line delivered until now is taken, even from a line that never fell silent.
    for (int n = 1; n <= station::SensorCount; ++n)
        if (m_model.sensor(n).inRun && at(n).link)
            at(n).link->takeWhatArrived();
    finish();
}

void RunController::finish() {
    if (m_finishing || state() == RunState::Idle)
        return;
    m_finishing = true;
    // The files are closed, and their lost rows counted, before anyone hears of the run's end.
    m_dataFiles.close();
    m_tick.stop();
    m_replyPause.stop();
    m_drainLimit.stop();
    m_awaitingReplies = false;
    for (Sensor& sensor : m_sensors) {
        sensor.retry.stop();
        sensor.draining = false;
    }
    // A stream that drained has had its stop order already.
    if (m_model.runSettings().recordMode == RecordMode::Streaming && !drainingStream())
        setContinuousOutput(false);
    for (int n = 1; n <= station::SensorCount; ++n) {
        closeLink(n);
        at(n).noDataShown.reset();
        m_model.setLinkState(n, station::LinkState::Idle);
    }
    const bool reachedLoop = m_model.runReachedLoop();
    WriteRunSummaries(m_model, m_questions);
    setState(RunState::Idle);
    m_finishing = false;
    Q_EMIT finished(reachedLoop);
}

} // namespace monitoring

#include "moc_RunController.cpp"
