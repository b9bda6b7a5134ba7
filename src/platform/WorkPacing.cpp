#include "platform/WorkPacing.h"

#include <QAbstractEventDispatcher>
#include <algorithm>

namespace platform {

WorkPacing::WorkPacing(double restedShare, double busyShare, QObject* parent)
    : QObject(parent), m_restedShare(restedShare), m_busyShare(busyShare) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { m_rested = true; });
}

void WorkPacing::beginTurn() {
    m_turn.start();
    m_rested = false;
}

void WorkPacing::endTurn() {
    m_lastCostMs = static_cast<double>(m_turn.nsecsElapsed()) / 1e6;
}

double WorkPacing::intervalMs() const {
    return m_lastCostMs / (m_rested ? m_restedShare : m_busyShare);
}

double WorkPacing::sinceTurnBeganMs() const {
    return m_turn.isValid() ? static_cast<double>(m_turn.nsecsElapsed()) / 1e6 : 0;
}

double WorkPacing::waitMs() const {
    if (!m_turn.isValid())
        return 0;
    return std::max(0.0, intervalMs() - sinceTurnBeganMs());
}

} // namespace platform
