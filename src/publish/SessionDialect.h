#pragma once

#include "publish/MqttSettings.h"
#include "publish/OutgoingQueue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace publish {

// What the caller's thread hands over to the publishing thread, behind one lock.
struct Outbox {
    std::mutex mutex;
    OutgoingQueue queue;
    // The latest payload of every retained topic, in the order they first came: sent again after
    // every (re)connection.
    std::vector<std::pair<QByteArray, QByteArray>> retained;
    // The publishing thread comes to the queue without being told: a wake-up is on its way, or
    // it is not connected, or it looks again shortly (messages came of late).
    bool wakePosted = false;
};

// One message as it goes to the broker. A message of the queue rides along as its origin, to go
// again after a reconnection when the broker did not take it.
struct WireMessage {
    QByteArray topic;
    QByteArray payload;
    int qos = 0;
    bool retained = false;
    std::optional<Outgoing> origin;
};

// What a broker session speaks: the station's JSON topics, or Sparkplug B. The session keeps the
// connection, the queue and the in-flight window; the dialect says what goes on the wire. All of
// it runs on the publishing thread.
class SessionDialect {
public:
    struct Will {
        QByteArray topic;
        QByteArray payload;
        int qos = 1;
        bool retained = true;
    };

    virtual ~SessionDialect() = default;

    // The MQTT client id of the session's connection.
    virtual QString clientId() const = 0;
    // The last will of the next connection.
    virtual Will nextWill() = 0;
    // What the session subscribes to once connected.
    virtual QList<QByteArray> subscriptions() const { return {}; }
    // The connection is up: what goes first, before the queue.
    virtual void connected(Outbox& outbox, std::vector<WireMessage>& out) = 0;
    // The connection is gone.
    virtual void disconnected() {}
    // Whether the queue may be taken from now (else it waits, bounded).
    virtual bool takesFromQueue() const { return true; }
    // What the messages taken from the queue, in their order, become; drained: none wait behind.
    virtual void toWire(std::vector<Outgoing>& taken, bool drained,
                        std::vector<WireMessage>& out) = 0;
    // The last message of a clean end, before goodbye.
    virtual WireMessage goodbye() = 0;
    // What a message on a subscribed topic asks of the session.
    struct Answer {
        bool endSession = false; // end this session cleanly (goodbye) and connect anew
        QString reason;          // why, for the status line
    };
    // A message on a subscribed topic; what is to be sent at once goes to out.
    virtual Answer arrived(const QByteArray& topic, const QByteArray& payload, Outbox& outbox,
                           std::vector<WireMessage>& out) {
        (void)topic, (void)payload, (void)outbox, (void)out;
        return {};
    }
};

// The station's own JSON topics below the settings' prefix.
std::unique_ptr<SessionDialect> makeJsonDialect(const MqttSettings& settings);
// Sparkplug B as the settings' [Sparkplug] section says.
std::unique_ptr<SessionDialect> makeSparkplugDialect(const MqttSettings& settings);

} // namespace publish
