#pragma once

#include "sensorlink/SensorFrames.h"
#include "sensorlink/SensorLink.h"

#include <QObject>
#include <QTimer>

namespace sensorlink {

// The sequence that makes a sensor known, step by step on timers, never waiting: open the link if
// it is not open, stop continuous output, pause 0.1 s, ask for the identification (reply within
// 3.0 s), then, when asked for, read parameter page 1 and table row 1 (3.0 s each) for the set
// values. A link that does not open, or goes, gets no reply: its step ends by the time-out like
// that of a sensor that does not answer. It serves a run's start, the recovery of a dropped
// sensor and the communication panel's test. Nothing is retried. abort() ends it at once and
// sends nothing more.
class SensorSetUp : public QObject {
    Q_OBJECT
public:
    enum class Scope {
        Identify,             // the communication panel's test
        IdentifyAndSetValues, // a run's start and the recovery
    };
    Q_ENUM(Scope)
    enum class Outcome {
        Answered,      // every reply came in time
        NotIdentified, // no identification (link failed to open, no reply, or a serial reply not
                       // exactly 36 bytes)
        NoSetValues,   // identified, but a set-up read went unanswered
        Aborted,
    };
    Q_ENUM(Outcome)

    struct Result {
        Outcome outcome = Outcome::Aborted;
        QString identification; // the reply's text up to its first zero byte, when identified
        SetValues setValues;    // when Answered with Scope::IdentifyAndSetValues
        LinkError linkError = LinkError::None; // why the link did not open, if it did not
    };

    // The link stays the caller's; it must outlive the sequence.
    SensorSetUp(SensorLink& link, Scope scope, QObject* parent = nullptr);

    // Starts the sequence afresh (a sequence under way is aborted first).
    void start();
    // Ends a sequence under way at once, with finished(Aborted); nothing more is sent.
    void abort();
    bool isRunning() const { return m_step != Step::Idle; }

Q_SIGNALS:
    // The identification came (before the set-up reads): a run shows it at once.
    void identified(const QString& identification);
    void finished(const sensorlink::SensorSetUp::Result& result);

private:
    enum class Step { Idle, Opening, Pausing, Identifying, ReadingPage, ReadingRow };

    void linkStateChanged(SensorLink::State state);
    void replyReceived(const QByteArray& bytes);
    void stepTimedOut();
    void stopOutputAndPause();
    // Sends a request and waits for its reply as `step`.
    void ask(Step step, quint16 order, quint16 parameter);
    // The outcome of a reply that did not come (or was not one), as the step says.
    Outcome failureOfStep() const;
    void finish(Outcome outcome);

    SensorLink& m_link;
    Scope m_scope;
    Step m_step = Step::Idle;
    QTimer m_timer{this};         // the pause and the reply time-outs
    station::FrameState m_frames; // this sensor's set-up reads
    Result m_result;
};

} // namespace sensorlink

Q_DECLARE_METATYPE(sensorlink::SensorSetUp::Result)
