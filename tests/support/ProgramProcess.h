#pragma once

#include "TestPatience.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <csignal>

// A program of the build run as a child process, without a display: what it writes is gathered,
// and one the test leaves running is killed. While a test waits for its end, the test's event loop
// runs, so the simulated sensors of the test process answer.
class ProgramProcess {
public:
    static QProcessEnvironment offscreenEnvironment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    ProgramProcess(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = offscreenEnvironment()) {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
    }
    ~ProgramProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool waitForEnd(int ms = 3 * int(Patience * 1000)) {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms);
    }
    void signal(int number) const { ::kill(pid_t(m_process.processId()), number); }
    int exitCode() const { return m_process.exitCode(); }
    QString output() {
        return m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    }
    QString errors() {
        return m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_errors;
};
