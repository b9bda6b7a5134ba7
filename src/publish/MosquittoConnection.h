#pragma once

#include "publish/MqttSettings.h"
#include "station/Failure.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace publish {

namespace detail {
struct Handle;
struct OpenMailbox;
} // namespace detail

// One connection to the broker through libmosquitto, the only place that sees its C API. It runs
// on the thread's event loop: the socket is watched by socket notifiers and the keep-alive by a
// timer, so no call waits on the network. The one call that can block, the start of the
// connection (it resolves the host name and loads the TLS files), runs on a short-lived thread
// of its own while this object leaves the library alone.
//
// The signals come from the event loop, with one exception: readNow() emits delivered() for the
// acknowledgements it reads from inside the call, as its caller asked for them. closed() always
// comes from the event loop. An owner may delete the connection (with deleteLater) in any of its
// slots.
class MosquittoConnection : public QObject {
    Q_OBJECT
public:
    struct Options {
        BrokerAddress broker;
        QString clientId;
        QString username;
        std::optional<QByteArray> password;
        QString caFile; // with TLS; empty: the system's certificates
        QString certFile;
        QString keyFile;
        QByteArray willTopic; // published with willPayload when the connection ends uncleanly
        QByteArray willPayload;
        int willQos = 1;
        bool willRetained = true;
        int qos = 1;
        int keepAliveSeconds = 30;
        int maxInFlight = 20;
    };

    explicit MosquittoConnection(const Options& options, QObject* parent = nullptr);
    // Drops the connection at once without saying goodbye: the broker publishes the last will.
    ~MosquittoConnection() override;

    // Starts connecting; connected() or closed() follows.
    void open();
    // Hands a message to the library: its message id. A failure is ConnectionLost when the
    // connection failed (closed() follows), Refused for a message that never can go.
    station::Result<int> publish(const QByteArray& topic, const QByteArray& payload, int qos,
                                 bool retain);
    // Once connected: asks the broker for the messages of a topic filter (QoS 1); they come as
    // messageArrived().
    void subscribe(const QByteArray& topicFilter);
    // While held, what publish() writes gathers in the socket and leaves in as few TCP segments
    // as it fills: a batch of small messages costs the network one send instead of one each.
    // Released, what was gathered leaves at once, and the socket is watched again for what the
    // library could not write yet.
    void holdWrites(bool held);
    // While messages flow their owner reads the broker's answers (acknowledgements) itself, once
    // per round of sending, instead of being woken for each batch of them: on demand, the socket
    // wakes nobody for reading; readNow() reads what came and emits delivered() for it before it
    // returns.
    void setReadOnDemand(bool onDemand);
    void readNow();
    // Says goodbye to the broker (no last will); closed() with an empty reason follows.
    void close();

Q_SIGNALS:
    void connected();
    // The broker has the message: acknowledged (QoS 1) or written (QoS 0).
    void delivered(int messageId);
    // The connection ended or never came about; why, or empty after close().
    void closed(const QString& reason);
    // A message on a subscribed topic.
    void messageArrived(const QByteArray& topic, const QByteArray& payload);

private:
    void opened(int result, int error);
    void readable();
    void writable();
    void keepAlive();
    void afterLoop(int result);
    void watchSocket();
    void dispatchLater();
    void dispatch();
    void fail(const QString& reason);
    QString closeReason(int result, int error) const;

    Options m_options;
    std::shared_ptr<detail::Handle> m_handle;
    std::shared_ptr<detail::OpenMailbox> m_mailbox;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_keepAliveTimer;
    bool m_connected = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_dispatchPosted = false;
    bool m_readOnDemand = false;
    bool m_writesHeld = false;
};

} // namespace publish
