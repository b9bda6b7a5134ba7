#include "TestStation.h"

#include "app/MainWindow.h"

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
    app::EndStation(std::move(m_workstation));
}

bool TestStation::start() {
    return startIn(m_directory.path());
}

bool TestStation::startIn(const QString& programDirectory) {
    m_workstation = app::StartStation(window, programDirectory);
    return m_workstation != nullptr;
}
