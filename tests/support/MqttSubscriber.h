#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class MosquittoBroker;

// A test's own MQTT client, independent of the code under test: mosquitto_sub on the broker's
// plain listener, with QoS 1 and a persistent session, so that it also gets what is published
// while it is away (a broker restart). What arrives is collected as the event loop runs.
class MqttSubscriber {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    // How payloads come: as text, or binary ones (protobuf) byte for byte.
    enum class Payloads { Text, Binary };

    MqttSubscriber(const MosquittoBroker& broker, const QString& topicFilter,
                   Payloads payloads = Payloads::Text);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Subscribes and waits for the broker's acknowledgement.
    bool start();
    void stop();

    const QList<Message>& messages() const { return m_messages; }
    QList<Message> messagesOn(const QByteArray& topic) const;
    // The payload of the last message on topic, or a null array.
    QByteArray lastPayload(const QByteArray& topic) const;
    QString output() const { return QString::fromUtf8(m_log); }

private:
    void read();

    const MosquittoBroker& m_broker;
    QString m_topicFilter;
    QString m_clientId;
    Payloads m_payloads;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QByteArray m_log;
    QList<Message> m_messages;
    bool m_subscribed = false;
};
