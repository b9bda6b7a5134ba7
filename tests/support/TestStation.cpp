#include "TestStation.h"

#include "app/Tintavo5MonitoringV10.h"

#include <QTest>

void failTestOnUnansweredPopup(ui::ScriptedPopupService& popups) {
    popups.setFailureHandler([](const QString& description) {
        QTest::qFail(qPrintable(description), __FILE__, __LINE__);
    });
}

TestStation::TestStation() {
    failTestOnUnansweredPopup(popups);
}

TestStation::~TestStation() {
    if (m_started)
        app::EndStation(model);
}

bool TestStation::start() {
    m_started = app::StartStation(model, m_directory.path());
    return m_started;
}
