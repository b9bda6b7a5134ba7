#include "app/StationPublishing.h"

#include "model/StationSettings.h"
#include "station/StationTexts.h"
#include "ui/toolkit/Waiting.h"
#include "window/StationWindow.h"

#include <QDir>
#include <QLabel>

namespace app {

using publish::Publisher;

namespace {

constexpr int StatusRefreshMs = 250;

} // namespace

StationPublishing::StationPublishing(window::StationWindow& window)
    : m_window(window), m_publishing(window.model()) {
    Publisher& publisher = m_publishing.publisher();
    m_statusRefresh.setSingleShot(true);
    QObject::connect(&m_statusRefresh, &QTimer::timeout, &publisher, [this] { showStatus(); });
    QObject::connect(&publisher, &Publisher::stateChanged, &publisher, [this] { showStatus(); });
    // Drops are shown at a calm pace, not as they come.
    QObject::connect(&publisher, &Publisher::measurementsDropped, &publisher, [this] {
        if (!m_statusRefresh.isActive())
            m_statusRefresh.start(StatusRefreshMs);
    });
}

StationPublishing::~StationPublishing() = default;

bool StationPublishing::start(const std::optional<QString>& brokerOverride) {
    const publish::MqttSettingsReading reading =
        publish::readStationMqttSettings(m_window.model().settingsDirectory(), brokerOverride);
    QStringList problems = reading.problems;
    if (problems.isEmpty() && !reading.settings.enabled)
        return true; // not asked for: the station is as it always was
    if (problems.isEmpty())
        problems = m_publishing.start(reading.settings);
    if (!problems.isEmpty()) {
        const QString settingsPath = QDir::toNativeSeparators(
            model::StationSettings::filePath(m_window.model().settingsDirectory()));
        m_problem = QStringLiteral("settings problem in %1").arg(settingsPath);
        showStatus();
        m_window.popups().message(
            station::PopupTitle::Attention,
            QStringLiteral("Measurements are not published: the publishing settings in\n%1\n"
                           "need correcting:\n%2")
                .arg(settingsPath, problems.join(u'\n')));
        return false;
    }
    showStatus();
    return true;
}

void StationPublishing::end() {
    bool ended = false;
    m_publishing.end([&ended] { ended = true; });
    const ui::Deadline deadline = ui::Deadline::in(std::chrono::duration<double>(EndGrace).count());
    ui::waitUntil([&ended] { return ended; }, deadline);
}

void StationPublishing::showStatus() {
    const quint64 dropped = publisher().droppedMeasurements();
    const QString state =
        m_problem.isEmpty() ? publisher().stateText() : QStringLiteral("off (%1)").arg(m_problem);
    const QString node = publisher().sparkplugNode();
    const QString sparkplug =
        node.isEmpty() ? QString() : QStringLiteral(" | Sparkplug B: %1").arg(node);
    m_statusText = QStringLiteral("Publishing: %1%2 | measurements dropped: %3")
                       .arg(state, sparkplug)
                       .arg(dropped);
    if (ui::MainPanel* window = m_window.panels.mainWindow())
        window->statusText("MAINP_PUBLISHING")->setText(m_statusText);
}

} // namespace app
