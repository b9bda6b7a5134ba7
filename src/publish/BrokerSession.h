#pragma once

#include "publish/MqttSettings.h"
#include "publish/OutgoingQueue.h"
#include "publish/Publisher.h"
#include "publish/SessionDialect.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace publish {

class MosquittoConnection;

// The publishing thread's side of a Publisher: one session with the broker, from start to stop,
// in one dialect (JSON or Sparkplug B). It owns the connection, takes what waits in the outbox as
// the in-flight window allows, has the dialect make the messages, reconnects with a doubling
// pause and tells the caller's thread of its state by signals (queued there).
class BrokerSession : public QObject {
    Q_OBJECT
public:
    // While messages come, the queue is looked at this often instead of being woken for each:
    // one wake-up per batch, not per measurement.
    static constexpr std::chrono::milliseconds PumpInterval{10};
    // The publishing thread's nice value: while the station's threads want every core (a flood
    // of frames), publishing gives way to them; otherwise the nice value costs it nothing.
    static constexpr int PublishingNice = 10;

    BrokerSession(const MqttSettings& settings, std::optional<QByteArray> password,
                  const Publisher::Timing& timing, std::shared_ptr<Outbox> outbox,
                  std::unique_ptr<SessionDialect> dialect);
    ~BrokerSession() override; // ends at once; the broker then publishes the last will

    // These run on the publishing thread (invoke them queued).
    void open();
    // Sends what waits, then "offline", then goodbye, within the stop grace; finished() follows.
    void stop();
    // Takes what waits in the outbox, as far as the in-flight window allows.
    void pump();

Q_SIGNALS:
    void stateChanged(publish::Publisher::State state, const QString& reason);
    void finished();

private:
    using State = Publisher::State;
    struct InFlight {
        int messageId = 0;
        std::optional<Outgoing> origin; // goes again when the broker does not acknowledge it
    };

    void setState(State state, const QString& reason = {});
    void connectToBroker();
    void connected();
    void delivered(int messageId);
    void connectionClosed(const QString& reason);
    void connectTimedOut();
    void pumpLater();
    // Publishes the dialect's goodbye; once the broker has it, the connection closes. False when
    // the connection is failing.
    bool sayGoodbye();
    void sendOffline();
    // Ends this session cleanly at the dialect's wish; then connects anew as after a loss.
    void endSession(const QString& reason);
    void arrived(const QByteArray& topic, const QByteArray& payload);
    bool send(WireMessage& message);
    // Sends the batch as one flow of writes; false when the connection failed on the way (what
    // was not sent is put back).
    [[nodiscard]] bool sendAll(std::vector<WireMessage>& batch);
    void putBack(std::vector<Outgoing> messages);
    void dropConnection();
    void finish();

    MqttSettings m_settings;
    std::optional<QByteArray> m_password;
    Publisher::Timing m_timing;
    std::shared_ptr<Outbox> m_outbox;
    std::unique_ptr<SessionDialect> m_dialect;
    std::vector<WireMessage> m_wire; // what a round sends, its memory kept
    State m_state = State::Connecting;
    std::deque<InFlight> m_inFlight;
    bool m_windowFull = false; // the last pump left messages waiting for acknowledgements
    MosquittoConnection* m_connection = nullptr;
    std::optional<int> m_offlineMessageId;
    QString m_endingReason; // why the dialect ended the session, while it ends
    std::chrono::milliseconds m_retryPause{0};
    bool m_finished = false;
    // Children, so that they move to the publishing thread with the session.
    QTimer m_retryTimer{this};
    QTimer m_connectTimer{this};
    QTimer m_stopTimer{this};
    QTimer m_pumpTimer{this};
};

} // namespace publish
