/*
 * Drives a libmosquitto client from Qt's event loop and turns what its callbacks record into
 * signals. open() configures the client and starts connecting on a detached thread, which posts
 * opened() back. From then on socket notifiers and a timer call the library's loop functions, and
 * afterLoop() adjusts the notifiers and hands over to dispatch(). The callbacks only fill Events,
 * which dispatch() reports in a fixed order; closed() is emitted only through fail(). The Handle
 * is shared with the opening thread, and the mailbox tells that thread whether the connection
 * still exists.
 */
#include "publish/MosquittoConnection.h"

#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace publish {

namespace {

std::atomic<int> liveHandles{0};

// libmosquitto is set up once, on first use, and cleaned up at the end of the program unless a
// connection that is still being opened holds it then.
void acquireLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] {
            if (liveHandles.load() == 0)
                mosquitto_lib_cleanup();
        });
    });
    ++liveHandles;
}

// A library or system message as part of a state text: lower case first, no full stop.
QString asPhrase(QString text) {
    text = text.trimmed();
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString connackText(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("unacceptable protocol version");
    case 2:
        return QStringLiteral("client id rejected");
    case 3:
        return QStringLiteral("broker unavailable");
    case 4:
        return QStringLiteral("bad user name or password");
    case 5:
        return QStringLiteral("not authorised");
    default:
        return QStringLiteral("refused with code %1").arg(code);
    }
}

// What error means depends on result: errno for MOSQ_ERR_ERRNO, a getaddrinfo() code for
// MOSQ_ERR_EAI. The other results ignore it and go by libraryError or a fixed text, so a caller
// must pass the code that belongs to the result.
QString resultText(int result, int error, const QString& libraryError) {
    switch (result) {
    case MOSQ_ERR_ERRNO:
        return asPhrase(QString::fromLocal8Bit(std::strerror(error)));
    case MOSQ_ERR_EAI:
        return QStringLiteral("host name not found (%1)")
            .arg(asPhrase(QString::fromLocal8Bit(gai_strerror(error))));
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return libraryError.isEmpty() ? QStringLiteral("handshake failed") : libraryError;
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("connection lost");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker stopped answering");
    default:
        if (!libraryError.isEmpty())
            return libraryError;
        return asPhrase(QString::fromUtf8(mosquitto_strerror(result)));
    }
}

// A TLS connection that ends before the broker has answered ended in the TLS session: a broker
// that refuses the client's certificate (or its lack) just breaks it off.
bool isTlsFailure(int result, int error) {
    return result == MOSQ_ERR_TLS || result == MOSQ_ERR_TLS_HANDSHAKE ||
           result == MOSQ_ERR_CONN_LOST ||
           (result == MOSQ_ERR_ERRNO && (error == EPROTO || error == ECONNRESET));
}

// Library errors worth showing: OpenSSL's own reason, or the line without the library's prefix.
QString logText(const char* text) {
    // "OpenSSL Error[0]: SSL routines::certificate verify failed" keeps what follows its last
    // colon, "certificate verify failed". Without a colon lastIndexOf() gives -1, so mid(0) keeps
    // the whole line.
    QString line = QString::fromUtf8(text).trimmed();
    if (line.startsWith(u"OpenSSL Error"))
        line = line.mid(line.lastIndexOf(u':') + 1);
    else if (line.startsWith(u"Error: "))
        line = line.mid(7);
    return asPhrase(line);
}

bool isConnectionTrouble(int result) {
    return result == MOSQ_ERR_NO_CONN || result == MOSQ_ERR_CONN_LOST || result == MOSQ_ERR_ERRNO ||
           result == MOSQ_ERR_KEEPALIVE;
}

} // namespace

namespace detail {

// What libmosquitto's callbacks report; they only record, the connection acts on it later.
struct Events {
    // Empty until the broker answers, so that 0 (accepted) differs from no answer yet. It is not
    // reset afterwards: closeReason() uses it to tell whether the broker ever answered.
    std::optional<int> connack;
    std::optional<int> disconnect;
    int disconnectErrno = 0;
    std::vector<int> delivered;
    std::vector<std::pair<QByteArray, QByteArray>> arrived; // topic and payload
    QString firstError;

    bool pending() const { return connack || disconnect || !delivered.empty() || !arrived.empty(); }
};

// The library's client object, shared with the thread that opens it: whichever lets go last
// destroys it.
struct Handle {
    mosquitto* mosq = nullptr;
    Events events;

    Handle() { acquireLibrary(); }
    // The client goes first, while events, which its callbacks write to, still exists. The count
    // falls last, so that 0 means no client is left to destroy.
    ~Handle() {
        mosquitto_destroy(mosq);
        --liveHandles;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// How the opening thread reaches the connection, if it still exists when the thread is done.
struct OpenMailbox {
    // Held by the thread from its look at connection until opened() is posted, and by the
    // destructor while it clears the pointer, so the object cannot vanish in between.
    std::mutex mutex;
    MosquittoConnection* connection = nullptr;
};

} // namespace detail

namespace {

detail::Events& eventsOf(void* userData) {
    return *static_cast<detail::Events*>(userData);
}

void onConnect(mosquitto*, void* userData, int code) {
    eventsOf(userData).connack = code;
}

void onDisconnect(mosquitto*, void* userData, int result) {
    detail::Events& events = eventsOf(userData);
    if (!events.disconnect) {
        events.disconnect = result;
        events.disconnectErrno = errno;
    }
}

void onPublish(mosquitto*, void* userData, int messageId) {
    eventsOf(userData).delivered.push_back(messageId);
}

void onMessage(mosquitto*, void* userData, const mosquitto_message* message) {
    eventsOf(userData).arrived.emplace_back(
        QByteArray(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

// The first error says most: later ones are its consequences.
void onLog(mosquitto*, void* userData, int level, const char* text) {
    QString& error = eventsOf(userData).firstError;
    if (level == MOSQ_LOG_ERR && error.isEmpty())
        error = logText(text);
}

} // namespace

MosquittoConnection::MosquittoConnection(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_handle(std::make_shared<detail::Handle>()),
      m_mailbox(std::make_shared<detail::OpenMailbox>()) {
    m_mailbox->connection = this;
    m_keepAliveTimer.setInterval(1000);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &MosquittoConnection::keepAlive);
}

// Once the pointer is cleared the opening thread posts nothing; an opened() posted earlier is
// dropped by Qt along with its receiver. A connection attempt still running is not waited for: the
// thread's own reference keeps the Handle alive.
MosquittoConnection::~MosquittoConnection() {
    {
        const std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->connection = nullptr;
    }
    // The socket goes before the library closes it under the notifiers' feet.
    m_readNotifier.reset();
    m_writeNotifier.reset();
}

// Sets everything on the client before the thread starts, as the client then belongs to that
// thread until opened(). Failures here go through fail(), so the owner learns of them by a later
// closed(). Call it once per object: it creates a new client each time.
void MosquittoConnection::open() {
    detail::Handle& handle = *m_handle;
    const QByteArray clientId = m_options.clientId.toUtf8();
    handle.mosq = mosquitto_new(clientId.constData(), true, &handle.events);
    if (!handle.mosq) {
        fail(QStringLiteral("cannot create the MQTT client"));
        return;
    }
    mosquitto_connect_callback_set(handle.mosq, onConnect);
    mosquitto_disconnect_callback_set(handle.mosq, onDisconnect);
    mosquitto_publish_callback_set(handle.mosq, onPublish);
    mosquitto_message_callback_set(handle.mosq, onMessage);
    mosquitto_log_callback_set(handle.mosq, onLog);
    mosquitto_int_option(handle.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(handle.mosq, static_cast<unsigned>(m_options.maxInFlight));
    mosquitto_will_set(handle.mosq, m_options.willTopic.constData(),
                       static_cast<int>(m_options.willPayload.size()),
                       m_options.willPayload.constData(), m_options.willQos,
                       m_options.willRetained);
    // An empty user name sends no credentials, even if a password is set. A user name without a
    // password passes nullptr, which is not the same as an empty password.
    if (!m_options.username.isEmpty()) {
        const QByteArray user = m_options.username.toUtf8();
        mosquitto_username_pw_set(handle.mosq, user.constData(),
                                  m_options.password ? m_options.password->constData() : nullptr);
    }
    if (m_options.broker.tls) {
        const auto path = [](const QString& file) {
            return file.toLocal8Bit();
        };
        const QByteArray ca = path(m_options.caFile);
        const QByteArray cert = path(m_options.certFile);
        const QByteArray key = path(m_options.keyFile);
        if (ca.isEmpty())
            mosquitto_int_option(handle.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int result =
            ca.isEmpty() && cert.isEmpty()
                ? MOSQ_ERR_SUCCESS
                : mosquitto_tls_set(handle.mosq, ca.isEmpty() ? nullptr : ca.constData(), nullptr,
                                    cert.isEmpty() ? nullptr : cert.constData(),
                                    key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (result != MOSQ_ERR_SUCCESS) {
            fail(QStringLiteral("TLS set-up failed: %1").arg(resultText(result, errno, {})));
            return;
        }
    }

    // The lambda holds copies and shared pointers instead of this, so it can outlive the
    // connection, and detaching it spares the destructor a wait for a slow name lookup. Success
    // means only that connecting has begun: the broker's answer comes later through the loop
    // functions.
    std::thread([handle = m_handle, mailbox = m_mailbox, host = m_options.broker.host.toUtf8(),
                 port = m_options.broker.port, keepAlive = m_options.keepAliveSeconds] {
        errno = 0;
        const int result = mosquitto_connect_async(handle->mosq, host.constData(), port, keepAlive);
        const int error = errno;
        const std::lock_guard lock(mailbox->mutex);
        if (mailbox->connection) {
            QMetaObject::invokeMethod(
                mailbox->connection,
                [connection = mailbox->connection, result, error] {
                    connection->opened(result, error);
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

// Must run before fail(), which clears m_connected. With TLS and no CONNACK yet, MOSQ_ERR_TLS with
// the logged error "certificate verify failed" gives "TLS failed (certificate verify failed)";
// once the broker has answered, the prefix is left out.
QString MosquittoConnection::closeReason(int result, int error) const {
    // dispatch() removes the log callback once connected, so firstError may well be empty by then,
    // and resultText() would speak of a failed handshake although the handshake had succeeded.
    const bool tlsAfterConnecting =
        m_connected && (result == MOSQ_ERR_TLS) && m_handle->events.firstError.isEmpty();
    if (tlsAfterConnecting)
        return QStringLiteral("the TLS session failed");
    const QString reason = resultText(result, error, m_handle->events.firstError);
    if (m_options.broker.tls && !m_handle->events.connack && isTlsFailure(result, error))
        return QStringLiteral("TLS failed (%1)").arg(reason);
    return reason;
}

void MosquittoConnection::opened(int result, int error) {
    if (result != MOSQ_ERR_SUCCESS) {
        fail(closeReason(result, error));
        return;
    }
    const int socket = mosquitto_socket(m_handle->mosq);
    m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this,
            &MosquittoConnection::readable);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
            &MosquittoConnection::writable);
    // setReadOnDemand() may have been called before there was a notifier; its choice takes effect
    // here.
    m_readNotifier->setEnabled(!m_readOnDemand);
    m_keepAliveTimer.start();
    afterLoop(MOSQ_ERR_SUCCESS);
}

void MosquittoConnection::subscribe(const QByteArray& topicFilter) {
    if (!m_connected || m_closed)
        return;
    const int result = mosquitto_subscribe(m_handle->mosq, nullptr, topicFilter.constData(), 1);
    if (result != MOSQ_ERR_SUCCESS && isConnectionTrouble(result)) {
        fail(closeReason(result, errno));
        return;
    }
    if (!m_writesHeld) {
        watchSocket();
        dispatchLater();
    }
}

// The library can write a QoS 0 message and call onPublish() before mosquitto_publish() returns.
// Going through dispatchLater() instead of dispatch() lets the caller receive the message id
// before delivered() is emitted for it.
station::Result<int> MosquittoConnection::publish(const QByteArray& topic,
                                                  const QByteArray& payload, int qos, bool retain) {
    using station::Failure;
    if (!m_connected || m_closed)
        return Failure{Failure::Code::ConnectionLost, m_options.broker.host,
                       QStringLiteral("not connected")};
    int messageId = 0;
    const int result =
        mosquitto_publish(m_handle->mosq, &messageId, topic.constData(),
                          static_cast<int>(payload.size()), payload.constData(), qos, retain);
    if (!m_writesHeld) { // else once for the batch, when it is released
        watchSocket();
        dispatchLater();
    }
    if (result == MOSQ_ERR_SUCCESS)
        return messageId;
    // A connection that cannot take a message is done with: closed() follows.
    if (isConnectionTrouble(result)) {
        const QString reason = closeReason(result, errno);
        fail(reason);
        return Failure{Failure::Code::ConnectionLost, m_options.broker.host, reason};
    }
    return Failure{Failure::Code::Refused, QString::fromUtf8(topic),
                   QString::fromUtf8(mosquitto_strerror(result))};
}

// On release the cork comes off first, which sends the partly filled segment; then the write
// notifier is set for what the library still holds, and events recorded during the batch are
// queued for dispatch. Without a connection the socket is -1 and the option is left alone.
void MosquittoConnection::holdWrites(bool held) {
    m_writesHeld = held;
#ifdef TCP_CORK
    const int socket = m_connected && !m_closed ? mosquitto_socket(m_handle->mosq) : -1;
    const int cork = held ? 1 : 0;
    // A socket that cannot hold its writes merely sends them one by one.
    if (socket >= 0)
        setsockopt(socket, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
#endif
    if (!held) {
        watchSocket();
        dispatchLater();
    }
}

void MosquittoConnection::setReadOnDemand(bool onDemand) {
    m_readOnDemand = onDemand;
    if (m_readNotifier)
        m_readNotifier->setEnabled(!onDemand);
}

void MosquittoConnection::readNow() {
    if (m_readNotifier)
        readable();
}

// With no connection to end, fail() queues closed() right away; otherwise it follows once the
// library has reported the disconnect. m_closing makes dispatch() leave the reason empty.
void MosquittoConnection::close() {
    if (m_closed || m_closing)
        return;
    m_closing = true;
    if (!m_connected || mosquitto_disconnect(m_handle->mosq) != MOSQ_ERR_SUCCESS) {
        fail({});
        return;
    }
    watchSocket();
    dispatchLater();
}

void MosquittoConnection::readable() {
    afterLoop(mosquitto_loop_read(m_handle->mosq, 1));
}

void MosquittoConnection::writable() {
    // While a TLS handshake waits to write, only the read side of the library carries it on.
    int result = mosquitto_loop_read(m_handle->mosq, 1);
    // The read can end the connection; writing is then skipped, so that no error of its own takes
    // the place of the cause.
    if (result == MOSQ_ERR_SUCCESS && mosquitto_socket(m_handle->mosq) >= 0)
        result = mosquitto_loop_write(m_handle->mosq, 1);
    afterLoop(result);
}

void MosquittoConnection::keepAlive() {
    afterLoop(mosquitto_loop_misc(m_handle->mosq));
}

// A callback may already have recorded the end during the loop call; only otherwise do result and
// errno stand in for it. dispatch() comes last because its slots may delete this object.
void MosquittoConnection::afterLoop(int result) {
    detail::Events& events = m_handle->events;
    if (result != MOSQ_ERR_SUCCESS && !events.disconnect) {
        events.disconnect = result;
        events.disconnectErrno = errno;
    }
    watchSocket();
    dispatch();
}

// Drops the notifiers and the timer when the library has closed or replaced the socket; telling
// the owner is left to dispatch(). Otherwise the write notifier is on only while the library has
// something to write, since an idle socket is nearly always writable and would keep waking the
// event loop.
void MosquittoConnection::watchSocket() {
    const int socket = mosquitto_socket(m_handle->mosq);
    if (!m_readNotifier)
        return;
    if (socket < 0 || socket != m_readNotifier->socket()) {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        m_keepAliveTimer.stop();
        return;
    }
    m_writeNotifier->setEnabled(mosquitto_want_write(m_handle->mosq));
}

// Keeps at most one dispatch queued: after ten publish() calls in a row a single dispatch()
// reports their events. The flag is cleared before dispatch() runs, so that a slot can have the
// next one posted.
void MosquittoConnection::dispatchLater() {
    if (m_dispatchPosted || !m_handle->events.pending())
        return;
    m_dispatchPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dispatchPosted = false;
            dispatch();
        },
        Qt::QueuedConnection);
}

// What was received before a loss reaches the owner before closed() does. After each signal alive
// is checked, as the slot may have deleted this object and events with it.
void MosquittoConnection::dispatch() {
    detail::Events& events = m_handle->events;
    if (m_closed)
        return;
    const QPointer<MosquittoConnection> alive(this);
    if (events.connack && *events.connack == 0 && !m_connected) {
        m_connected = true;
        // While a log callback is set the library formats a line for every packet it sends or
        // reads, which costs as much as the publishing itself; the words worth having are those
        // of a connection that does not come about.
        mosquitto_log_callback_set(m_handle->mosq, nullptr);
        Q_EMIT connected();
        if (!alive)
            return;
    }
    // Taking the list first leaves an empty one for slots that call publish() or readNow(): new
    // ids gather there, and none is reported twice.
    const std::vector<int> messageIds = std::exchange(events.delivered, {});
    for (const int messageId : messageIds) {
        Q_EMIT delivered(messageId);
        if (!alive)
            return;
    }
    const auto arrived = std::exchange(events.arrived, {});
    for (const auto& [topic, payload] : arrived) {
        Q_EMIT messageArrived(topic, payload);
        if (!alive)
            return;
    }
    if (events.disconnect) {
        QString reason;
        // The broker's refusal explains more than the disconnect that follows it: code 5 gives
        // "not authorised" whatever the disconnect result says. After close() the reason stays
        // empty.
        if (events.connack && *events.connack != 0)
            reason = connackText(*events.connack);
        else if (!m_closing)
            reason = closeReason(*events.disconnect, events.disconnectErrno);
        fail(reason);
    }
}

// The first call wins; later ones return at the top, so closed() comes at most once. State and
// notifiers change at once, but the signal is queued, so publish() or close() can return before
// the owner's slot runs.
void MosquittoConnection::fail(const QString& reason) {
    if (m_closed)
        return;
    m_closed = true;
    m_connected = false;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_keepAliveTimer.stop();
    QMetaObject::invokeMethod(
        this, [this, reason] { Q_EMIT closed(reason); }, Qt::QueuedConnection);
}

} // namespace publish

#include "moc_MosquittoConnection.cpp"
