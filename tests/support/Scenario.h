#pragma once

#include "ui/toolkit/Waiting.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Steps of a scenario that runs while a measurement run holds the event loop: each step's
// action runs once its condition holds, looked at on a timer, so the run is never held up; past
// the deadline `giveUp` is called (it stops the run).
class Scenario {
public:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> action;
    };

    Scenario(QList<Step> steps, std::function<void()> giveUp, double deadlineSeconds)
        : m_steps(std::move(steps)), m_giveUp(std::move(giveUp)),
          m_deadline(ui::Deadline::in(deadlineSeconds)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(20);
    }
    bool finished() const { return m_next == m_steps.size(); }
    qsizetype stepsDone() const { return m_next; }
    QString where() const { return QStringLiteral("stopped before step %1").arg(m_next + 1); }

private:
    void look() {
        if (finished())
            return m_timer.stop();
        if (m_deadline.passed()) {
            m_timer.stop();
            return m_giveUp();
        }
        if (m_steps[m_next].ready())
            m_steps[m_next++].action();
    }

    QList<Step> m_steps;
    std::function<void()> m_giveUp;
    ui::Deadline m_deadline;
    QTimer m_timer;
    qsizetype m_next = 0;
};
