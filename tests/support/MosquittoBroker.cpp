#include "MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <unistd.h>

namespace {

constexpr int StartAttempts = 3; // a free port may be taken again before the broker binds it

QString quotedPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

qint64 linesEndingIn(const QString& path, const QByteArray& ending) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 count = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        count += line.endsWith(ending) ? 1 : 0;
    return count;
}

quint16 freeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

MosquittoBroker::MosquittoBroker() = default;

MosquittoBroker::~MosquittoBroker() {
    stop();
}

int MosquittoBroker::timeoutMs() {
    return 20000;
}

void MosquittoBroker::enableTls(const Tls& tls) {
    m_tls = std::make_unique<Tls>(tls);
}

bool MosquittoBroker::addUser(const QString& name, const QString& password) {
    const QString file = m_directory.filePath(QStringLiteral("passwords"));
    QStringList arguments{QStringLiteral("-b"), file, name, password};
    if (!QFile::exists(file))
        arguments.prepend(QStringLiteral("-c"));
    QProcess tool;
    tool.start(QStringLiteral("mosquitto_passwd"), arguments);
    if (!tool.waitForFinished(timeoutMs()) || tool.exitCode() != 0)
        return false;
    if (m_userName.isEmpty()) {
        m_userName = name;
        m_userPassword = password;
    }
    return true;
}

QString MosquittoBroker::url() const {
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
}

QString MosquittoBroker::output() const {
    return QString::fromUtf8(m_output);
}

bool MosquittoBroker::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

bool MosquittoBroker::writeConfiguration() const {
    QStringList lines{
        QStringLiteral("per_listener_settings false"),
        QStringLiteral("persistence true"),
        QStringLiteral("persistence_location %1/").arg(quotedPath(directory())),
        // A test's client away during a restart still gets what was published at QoS 0 meanwhile
        // (Sparkplug B's births).
        QStringLiteral("queue_qos0_messages true"),
        // stderr is unbuffered: start() sees "running" at once.
        QStringLiteral("log_dest stderr"),
        // Connections and disconnections, not a line per message: a fast publisher would make
        // reading the log cost this process more than publishing does.
        QStringLiteral("log_type error"),
        QStringLiteral("log_type warning"),
        QStringLiteral("log_type notice"),
        QStringLiteral("log_type information"),
        QStringLiteral("listener %1 127.0.0.1").arg(m_port),
    };
    // Run as root, mosquitto 2 would change to the user "mosquitto", who cannot read this
    // directory.
    if (geteuid() == 0)
        lines.prepend(QStringLiteral("user root"));
    if (m_userName.isEmpty()) {
        lines.append(QStringLiteral("allow_anonymous true"));
    } else {
        lines.append(QStringLiteral("allow_anonymous false"));
        lines.append(QStringLiteral("password_file %1")
                         .arg(quotedPath(m_directory.filePath(QStringLiteral("passwords")))));
    }
    if (m_tls) {
        lines += {
            QStringLiteral("listener %1 127.0.0.1").arg(m_tlsPort),
            QStringLiteral("cafile %1").arg(quotedPath(m_tls->caFile)),
            QStringLiteral("certfile %1").arg(quotedPath(m_tls->certFile)),
            QStringLiteral("keyfile %1").arg(quotedPath(m_tls->keyFile)),
            QStringLiteral("require_certificate %1")
                .arg(m_tls->requireClientCertificate ? "true" : "false"),
        };
    }
    QFile file(m_directory.filePath(QStringLiteral("mosquitto.conf")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write((lines.join(u'\n') + u'\n').toUtf8()) > 0;
}

bool MosquittoBroker::start() {
    if (isRunning())
        return true;
    const bool portsChosen = m_port != 0;
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        if (!portsChosen) {
            m_port = freeLoopbackPort();
            m_tlsPort = m_tls ? freeLoopbackPort() : 0;
        }
        if (startOnce())
            return true;
        if (portsChosen)
            return false;
    }
    return false;
}

bool MosquittoBroker::startOnce() {
    if (!m_directory.isValid() || !writeConfiguration())
        return false;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(
        QStringLiteral("mosquitto"),
        {QStringLiteral("-c"), m_directory.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process->waitForStarted(timeoutMs()))
        return false;
    // It listens once it says it is running; it exits when it cannot.
    const QDeadlineTimer deadline(timeoutMs());
    const QByteArray running = QByteArrayLiteral(" running");
    const qsizetype from = m_output.size();
    while (!m_output.mid(from).contains(running)) {
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            m_output += m_process->readAll();
            stop();
            return false;
        }
        m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        m_output += m_process->readAll();
    }
    // Keep collecting its log while it runs.
    QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(),
                     [this] { m_output += m_process->readAll(); });
    return true;
}

bool MosquittoBroker::stop() {
    bool stopped = true;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        stopped = m_process->waitForFinished(timeoutMs());
    }
    kill(); // one that did not end in time
    return stopped;
}

void MosquittoBroker::kill() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(timeoutMs()); // only until the system has reaped it
    }
    m_output += m_process->readAll();
    m_process.reset();
}
