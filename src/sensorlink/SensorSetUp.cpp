#include "sensorlink/SensorSetUp.h"

#include <algorithm>

namespace sensorlink {

namespace {

constexpr quint16 StopOutput = 0;
constexpr quint16 SetUpPage = 1;
constexpr quint16 SetValueRow = 1;

} // namespace

SensorSetUp::SensorSetUp(SensorLink& link, Scope scope, QObject* parent)
    : QObject(parent), m_link(link), m_scope(scope) {
    m_timer.setSingleShot(true);
    // A coarse timer may end a wait up to 5 % early; a sensor gets its full pause and reply time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SensorSetUp::stepTimedOut);
    connect(&m_link, &SensorLink::stateChanged, this, &SensorSetUp::linkStateChanged);
    connect(&m_link, &SensorLink::replyReceived, this,
            [this](const QByteArray& bytes) { replyReceived(bytes); });
}

void SensorSetUp::start() {
    if (isRunning())
        abort();
    m_result = {};
    m_frames = {};
    m_step = Step::Opening;
    if (m_link.state() == SensorLink::State::Open) {
        stopOutputAndPause();
        return;
    }
    if (m_link.state() != SensorLink::State::Opening)
        m_link.open();
    // The link may have settled inside open() already, and said so or not.
    if (m_step == Step::Opening)
        linkStateChanged(m_link.state());
}

void SensorSetUp::abort() {
    if (!isRunning())
        return;
    finish(Outcome::Aborted);
}

void SensorSetUp::linkStateChanged(SensorLink::State state) {
    if (!isRunning())
        return;
    switch (state) {
    case SensorLink::State::Open:
        if (m_step == Step::Opening)
            stopOutputAndPause();
        return;
    case SensorLink::State::Opening:
        return;
    case SensorLink::State::Closed:
    case SensorLink::State::Failed:
    case SensorLink::State::Lost:
        // No reply can come: the step under way ends by its time-out, as with a sensor that does
        // not answer. A link that did not open goes through the pause and the identification's
        // wait all the same.
        m_result.linkError = m_link.error();
        if (m_step == Step::Opening)
            stopOutputAndPause();
        return;
    }
}

void SensorSetUp::stopOutputAndPause() {
    // A sensor left in continuous output would answer with measurement frames.
    m_link.send(EncodeRequest(RequestHeader, OrderContinuousOutput, StopOutput));
    m_step = Step::Pausing;
    m_timer.start(QuietPauseMs);
}

void SensorSetUp::ask(Step step, quint16 order, quint16 parameter) {
    m_step = step;
    m_timer.start(ReplyTimeoutMs);
    m_link.request(EncodeRequest(RequestHeader, order, parameter));
}

void SensorSetUp::stepTimedOut() {
    if (m_step == Step::Pausing)
        ask(Step::Identifying, OrderIdentify, 0);
    else if (isRunning())
        finish(failureOfStep());
}

void SensorSetUp::replyReceived(const QByteArray& bytes) {
    if (m_step != Step::Identifying && m_step != Step::ReadingPage && m_step != Step::ReadingRow)
        return;
    m_timer.stop();
    // Exactly one frame is an answer; bytes behind it (serial) make the exchange fail.
    if (bytes.size() != station::FrameBytes) {
        finish(failureOfStep());
        return;
    }
    station::ReplyBuffer reply{};
    std::copy(bytes.begin(), bytes.end(), reply.begin());
    if (m_step == Step::Identifying) {
        m_result.identification = ReplyTextOf(ReplyFrameOf(reply));
        Q_EMIT identified(m_result.identification);
        if (m_step != Step::Identifying) // aborted by a receiver
            return;
        if (m_scope == Scope::Identify)
            finish(Outcome::Answered);
        else
            ask(Step::ReadingPage, OrderReadParameterPage, SetUpPage);
        return;
    }
    // A table reply with another header is not stored, but counts as answered.
    UnpackReply(reply, m_frames.tableWords);
    DecodeTableReply(m_frames);
    if (m_step == Step::ReadingPage) {
        ask(Step::ReadingRow, OrderReadTableRow, SetValueRow);
        return;
    }
    m_result.setValues = SetValuesOf(m_frames);
    finish(Outcome::Answered);
}

SensorSetUp::Outcome SensorSetUp::failureOfStep() const {
    return m_step == Step::ReadingPage || m_step == Step::ReadingRow ? Outcome::NoSetValues
                                                                     : Outcome::NotIdentified;
}

void SensorSetUp::finish(Outcome outcome) {
    m_timer.stop();
    m_step = Step::Idle;
    m_result.outcome = outcome;
    Q_EMIT finished(m_result);
}

} // namespace sensorlink

#include "moc_SensorSetUp.cpp"
