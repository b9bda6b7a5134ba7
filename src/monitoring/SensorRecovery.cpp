#include "monitoring/SensorRecovery.h"

#include "model/StationModel.h"
#include "monitoring/MeasurementRun.h"
#include "sensorlink/SensorExchange.h"
#include "sensorlink/com232.h"
#include "ui/toolkit/Waiting.h"

#include <algorithm>
#include <cmath>

namespace monitoring {

using model::StationModel;
using sensorlink::ReopenProgress;

namespace {

// How often a step that waits for the link or a reply looks again. Short against the reply
// time-out, long against the work of one look.
constexpr double StepLookSeconds = 0.01;

} // namespace

SensorRecovery::SensorRecovery(StationModel& model) : m_model(model) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { advance(); });
    if (m_model.reconnectSeconds <= 0)
        return;
    // Only the sensors the loop began with are brought back: one that failed at the start was
    // left out by the operator's choice.
    for (int n = 1; n <= station::SensorCount; ++n)
        m_attempts.at(n - 1).inRun = m_model.sensor(n).slotActive == 1;
    m_model.addListener(this);
}

SensorRecovery::~SensorRecovery() {
    m_timer.stop();
    m_model.removeListener(this);
}

void SensorRecovery::sensorLinkChanged(int n) {
    Attempt& attempt = m_attempts.at(n - 1);
    if (attempt.inRun && m_model.sensor(n).linkState == station::LinkState::Disconnected)
        retryLater(n, attempt);
}

void SensorRecovery::retryLater(int n, Attempt& attempt) {
    // What the failed attempt opened is let go of; the link is opened afresh on the next try.
    if (attempt.step != Step::Idle && attempt.step != Step::Waiting)
        sensorlink::CloseSlotLink(m_model, n);
    attempt.step = Step::Waiting;
    attempt.due = ui::Timer() + m_model.reconnectSeconds;
    schedule();
}

void SensorRecovery::advance() {
    // Once the run is ending nothing more is tried: the run closes every link. Sending over
    // RS-232 processes events; a tick that comes meanwhile waits for the schedule below.
    if (m_advancing || m_model.stopRequested() || m_model.runPhase != station::RunPhase::Looping)
        return;
    m_advancing = true;
    const double now = ui::Timer();
    for (int n = 1; n <= station::SensorCount; ++n)
        advance(n, m_attempts.at(n - 1), now);
    m_advancing = false;
    schedule();
}

void SensorRecovery::advance(int n, Attempt& attempt, double now) {
    if (attempt.step == Step::Idle || (attempt.step == Step::Waiting && now < attempt.due))
        return;
    if (attempt.step == Step::Waiting) {
        attempt.frames = m_model.frames; // the frame constants of the station
        if (!sensorlink::BeginReopenLink(m_model, n)) {
            retryLater(n, attempt);
            return;
        }
        attempt.step = Step::Opening;
        attempt.due = now + sensorlink::TcpConnectTimeoutMs / 1000.0;
        return;
    }
    const ReopenProgress link = sensorlink::PollReopenedLink(m_model, n);
    if (link == ReopenProgress::Closed || (link == ReopenProgress::Opening && now >= attempt.due)) {
        retryLater(n, attempt);
        return;
    }
    switch (attempt.step) {
    case Step::Opening:
        if (link != ReopenProgress::Open)
            return;
        // As at the run's start: a sensor that still streams is quieted before it is asked.
        attempt.step = Step::Quieting;
        attempt.due = now + sensorlink::TestPause;
        sensorlink::BuildRequest(attempt.frames, sensorlink::OrderContinuousOutput, 0);
        sensorlink::SendFrame(m_model, n, attempt.frames.requestFrame, false);
        return;
    case Step::Quieting:
        if (now >= attempt.due)
            startExchange(n, attempt, Step::Identifying, sensorlink::OrderIdentify, 0);
        return;
    default:
        break;
    }
    if (sensorlink::ExchangeAnswered(m_model, n)) {
        sensorlink::FinishExchange(m_model, n);
        if (m_model.slot(n).bytesOutstanding == 0)
            replyCame(n, attempt);
        else
            retryLater(n, attempt);
    } else if (now >= attempt.due) {
        retryLater(n, attempt);
    }
}

void SensorRecovery::startExchange(int n, Attempt& attempt, Step step, quint16 order,
                                   quint16 parameter) {
    attempt.step = step;
    attempt.due = ui::Timer() + sensorlink::ReplyTimeout;
    sensorlink::BuildRequest(attempt.frames, order, parameter);
    sensorlink::BeginExchange(m_model, n, attempt.frames.requestFrame);
}

void SensorRecovery::replyCame(int n, Attempt& attempt) {
    const station::ReplyBuffer& reply = m_model.slot(n).replyBuffer;
    switch (attempt.step) {
    case Step::Identifying:
        attempt.identification = sensorlink::ReplyTextOf(sensorlink::ReplyFrameOf(reply));
        startExchange(n, attempt, Step::ReadingPage, sensorlink::OrderReadParameterPage, 1);
        break;
    case Step::ReadingPage:
        sensorlink::UnpackReply(reply, attempt.frames.tableWords);
        sensorlink::DecodeTableReply(attempt.frames);
        startExchange(n, attempt, Step::ReadingRow, sensorlink::OrderReadTableRow, 1);
        break;
    case Step::ReadingRow:
        sensorlink::UnpackReply(reply, attempt.frames.tableWords);
        sensorlink::DecodeTableReply(attempt.frames);
        takeBack(n, attempt);
        break;
    default:
        break;
    }
}

void SensorRecovery::takeBack(int n, Attempt& attempt) {
    attempt.step = Step::Idle;
    // The set values shown follow the sensor; its data file keeps those of the run's start.
    ShowSetValues(m_model, n, sensorlink::SetValuesOf(attempt.frames));
    // The last set-up reply is no measurement.
    sensorlink::ExpectFreshReply(m_model, n);
    sensorlink::MarkSensorConnected(m_model, n, attempt.identification);
    if (m_model.recordMode == station::RecordMode::Streaming && m_model.paused == 0) {
        sensorlink::SetSerialFraming(m_model, n, true);
        sensorlink::BuildRequest(attempt.frames, sensorlink::OrderContinuousOutput, 1);
        sensorlink::SendFrame(m_model, n, attempt.frames.requestFrame, true);
    }
}

void SensorRecovery::schedule() {
    const double now = ui::Timer();
    double next = INFINITY;
    for (const Attempt& attempt : m_attempts) {
        if (attempt.step == Step::Waiting)
            next = std::min(next, attempt.due);
        else if (attempt.step != Step::Idle)
            next = std::min(next, now + StepLookSeconds);
    }
    if (std::isinf(next)) {
        m_timer.stop();
        return;
    }
    m_timer.start(std::max(0, static_cast<int>(std::ceil((next - now) * 1000))));
}

} // namespace monitoring
