#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A mosquitto broker of a test's own: a configuration file in a temporary directory and a free
// port on 127.0.0.1. It can be stopped and started again on the same port, with its retained
// messages and persistent sessions kept (QoS 0 messages queued for them too), or killed. A plain
// listener is always there (for the test's own clients); a TLS listener on a second port is added
// on request.
class MosquittoBroker {
public:
    struct Tls {
        QString caFile;
        QString certFile;
        QString keyFile;
        bool requireClientCertificate = false;
    };

    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Before start(): a TLS listener, and users that must log in (anonymous clients refused).
    void enableTls(const Tls& tls);
    bool addUser(const QString& name, const QString& password);

    // Starts the broker and waits until it listens; false (see output()) when it does not.
    bool start();
    // Ends the broker (SIGTERM, as a service stop) and waits for it to save and exit.
    bool stop();
    // Ends the broker at once (SIGKILL, as a crash): it saves nothing and says goodbye to no
    // client. start() brings it back on the same port, without what it had not saved.
    void kill();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    // mqtt://127.0.0.1:<port>
    QString url() const;
    QString directory() const { return m_directory.path(); }
    // What the broker has logged so far.
    QString output() const;
    // The first user added, for the test's own clients.
    QString userName() const { return m_userName; }
    QString userPassword() const { return m_userPassword; }

    static int timeoutMs(); // how long a start or stop may take

private:
    bool writeConfiguration() const;
    bool startOnce();

    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    std::unique_ptr<Tls> m_tls;
    QString m_userName;
    QString m_userPassword;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
quint16 freeLoopbackPort();

// Lines of a file that end in `ending`: what a mosquitto_sub writing one line per message (its
// topic, with -F %t) has received on the topics that end so.
qint64 linesEndingIn(const QString& path, const QByteArray& ending);
