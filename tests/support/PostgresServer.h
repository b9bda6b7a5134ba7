#pragma once

// A PostgreSQL server of Debian's postgresql package, in a cluster of its own in a temporary
// directory: initialised and run by an unprivileged account (nobody, when the tests run as
// root), reached on 127.0.0.1 at a free port with a password, stopped and removed at the end.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

class PostgresServer {
public:
    static constexpr auto User = "tintavo5";
    static constexpr auto Password = "history-test-password";

    PostgresServer() = default;
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;
    ~PostgresServer() { stop(); }

    // Initialises and starts the cluster; false with skipReason() where that is impossible.
    bool start() {
        m_bin = binDirectory();
        if (m_bin.isEmpty())
            return fail(QStringLiteral("PostgreSQL's server programs are not installed "
                                       "(apt-get install postgresql)"));
        if (!m_directory.isValid())
            return fail(QStringLiteral("no temporary directory"));
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody ||
                ::chown(qPrintable(m_directory.path()), nobody->pw_uid, nobody->pw_gid) != 0)
                return fail(QStringLiteral("cannot give the cluster's directory to nobody"));
            m_runAs = QStringLiteral("nobody");
        }
        QFile password(passwordFile());
        if (!password.open(QIODevice::WriteOnly) || password.write(Password) < 0)
            return fail(QStringLiteral("cannot write the password file"));
        password.close();
        if (!m_runAs.isEmpty())
            QProcess::execute(QStringLiteral("chown"), {m_runAs, passwordFile()});
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-U"), QLatin1String(User),
                  QStringLiteral("--auth=scram-sha-256"),
                  QStringLiteral("--pwfile=") + passwordFile(), QStringLiteral("-N")}))
            return fail(QStringLiteral("initdb failed: ") + m_output);
        m_port = freePort();
        m_initialised = true;
        return resume();
    }
    // Starts the stopped server again, at the same port.
    bool resume() {
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-l"),
                  m_directory.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                  QStringLiteral("-o"),
                  QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                      .arg(m_directory.path())
                      .arg(m_port),
                  QStringLiteral("start")}))
            return fail(QStringLiteral("the server does not start: ") + m_output);
        m_running = true;
        return true;
    }
    void stop() {
        if (!m_running)
            return;
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("stop")});
        m_running = false;
    }

    QString skipReason() const { return m_skipReason; }
    quint16 port() const { return m_port; }
    QString passwordFile() const { return m_directory.filePath(QStringLiteral("password")); }
    // postgresql://tintavo5@127.0.0.1:<port>/<database>
    QString url(const QString& database) const {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(QLatin1String(User))
            .arg(m_port)
            .arg(database);
    }
    // A new, empty database.
    bool createDatabase(const QString& name) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), QLatin1String(Password));
        return run(QStringLiteral("createdb"),
                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(m_port), QStringLiteral("-U"), QLatin1String(User), name},
                   environment);
    }

private:
    static QString binDirectory() {
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& version :
             versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
            if (QFile::exists(versions.filePath(version + QStringLiteral("/bin/initdb"))))
                return versions.filePath(version + QStringLiteral("/bin"));
        return {};
    }
    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    QString dataDirectory() const { return m_directory.filePath(QStringLiteral("data")); }
    bool run(const QString& tool, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString program = QDir(m_bin).filePath(tool);
        if (m_runAs.isEmpty())
            process.start(program, arguments);
        else
            process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), m_runAs,
                                                                 QStringLiteral("--"), program} +
                                                         arguments);
        const bool done = process.waitForFinished(60000);
        m_output = QString::fromLocal8Bit(process.readAll());
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    bool fail(const QString& reason) {
        m_skipReason = reason;
        return false;
    }

    QTemporaryDir m_directory;
    QString m_bin;
    QString m_runAs;
    QString m_output;
    QString m_skipReason;
    quint16 m_port = 0;
    bool m_initialised = false;
    bool m_running = false;
};
