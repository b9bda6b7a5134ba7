#include "MqttSubscriber.h"

#include "MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QUuid>

namespace {

// How a message line starts, to tell it from the client's debug lines.
const QByteArray MessageMark = QByteArrayLiteral("[message] "); // no % or @: they format

} // namespace

MqttSubscriber::MqttSubscriber(const MosquittoBroker& broker, const QString& topicFilter,
                               Payloads payloads)
    : m_broker(broker), m_topicFilter(topicFilter),
      m_clientId(QStringLiteral("test-sub-") + QUuid::createUuid().toString(QUuid::Id128).left(8)),
      m_payloads(payloads) {}

MqttSubscriber::~MqttSubscriber() {
    stop();
}

bool MqttSubscriber::start() {
    QStringList arguments{QStringLiteral("-h"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"),
                          QString::number(m_broker.port()),
                          QStringLiteral("-i"),
                          m_clientId,
                          QStringLiteral("-c"),
                          QStringLiteral("-q"),
                          QStringLiteral("1"),
                          QStringLiteral("-d"),
                          QStringLiteral("-t"),
                          m_topicFilter,
                          QStringLiteral("-F"),
                          QString::fromLatin1(MessageMark) +
                              (m_payloads == Payloads::Text ? "%r %t %p" : "%r %t %x")};
    if (!m_broker.userName().isEmpty()) {
        arguments += {QStringLiteral("-u"), m_broker.userName(), QStringLiteral("-P"),
                      m_broker.userPassword()};
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(), [this] { read(); });
    // Line-buffered: its output is a pipe, which stdio would otherwise fill before passing on.
    m_process->start(QStringLiteral("stdbuf"),
                     QStringList{QStringLiteral("-oL"), QStringLiteral("mosquitto_sub")} +
                         arguments);
    const QDeadlineTimer deadline(MosquittoBroker::timeoutMs());
    while (!m_subscribed && m_process->state() != QProcess::NotRunning && !deadline.hasExpired())
        m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    return m_subscribed;
}

void MqttSubscriber::stop() {
    if (!m_process)
        return;
    // mosquitto_sub answers SIGTERM by sending its DISCONNECT from the signal handler, which its
    // network loop at times notices only at the next keep-alive: a tenth of stops took 20 s. Its
    // session is of no further use, so it ends at once.
    m_process->kill();
    m_process->waitForFinished(MosquittoBroker::timeoutMs());
    m_process.reset();
}

QList<MqttSubscriber::Message> MqttSubscriber::messagesOn(const QByteArray& topic) const {
    QList<Message> found;
    for (const Message& message : m_messages) {
        if (message.topic == topic)
            found.append(message);
    }
    return found;
}

QByteArray MqttSubscriber::lastPayload(const QByteArray& topic) const {
    const QList<Message> found = messagesOn(topic);
    return found.isEmpty() ? QByteArray() : found.last().payload;
}

void MqttSubscriber::read() {
    m_pending += m_process->readAll();
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (!line.startsWith(MessageMark)) {
            m_log += line + '\n';
            m_subscribed = m_subscribed || line.startsWith("Subscribed");
            continue;
        }
        // "[message] <retained 0|1> <topic> <payload>"
        const QByteArray rest = line.mid(MessageMark.size());
        const qsizetype topicEnd = rest.indexOf(' ', 2);
        Message message;
        message.retained = rest.startsWith('1');
        message.topic = rest.mid(2, topicEnd - 2);
        message.payload = topicEnd < 0 ? QByteArray() : rest.mid(topicEnd + 1);
        if (m_payloads == Payloads::Binary)
            message.payload = QByteArray::fromHex(message.payload);
        m_messages.append(message);
    }
}
