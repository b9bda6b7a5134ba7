// The menus a run shows, as a pure function of where it stands.

#include "presentation/RunMenus.h"

#include <QTest>

using presentation::RunMenuStates;
using station::RunState;

namespace {

// The menus of a run under way: Pause or Continue, Stop, the other menus held dimmed but Print.
constexpr RunMenuStates underWay(bool held, bool print) {
    return {.start = false,
            .pause = !held,
            .resume = held,
            .stop = true,
            .holdsMenus = true,
            .print = print};
}

constexpr RunMenuStates Idle{};
constexpr RunMenuStates Taking = underWay(false, false);
constexpr RunMenuStates HeldBeforeTheLoop = underWay(true, false);
constexpr RunMenuStates Paused = underWay(true, true);

} // namespace

namespace QTest {
template <> char* toString(const RunMenuStates& menus) {
    const auto mark = [](bool available) {
        return QString::fromLatin1(available ? "on" : "dimmed");
    };
    return qstrdup(
        QStringLiteral("Start %1, Pause %2, Continue %3, Stop %4, %5")
            .arg(mark(menus.start), mark(menus.pause), mark(menus.resume), mark(menus.stop),
                 menus.holdsMenus ? QStringLiteral("menus held, Print %1").arg(mark(menus.print))
                                  : QStringLiteral("menus restored"))
            .toUtf8()
            .constData());
}
} // namespace QTest

class RunMenusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menusFollowTheRunState_data();
    void menusFollowTheRunState();
};

void RunMenusTest::menusFollowTheRunState_data() {
    QTest::addColumn<RunState>("state");
    QTest::addColumn<bool>("pauseHeld");
    QTest::addColumn<RunMenuStates>("shown");
    QTest::addColumn<RunMenuStates>("expected");
    QTest::newRow("idle") << RunState::Idle << false << Taking << Idle;
    QTest::newRow("setting up") << RunState::SettingUp << false << Idle << Taking;
    // Nothing to print before the run takes measurements.
    QTest::newRow("Pause during the set-up")
        << RunState::SettingUp << true << Taking << HeldBeforeTheLoop;
    QTest::newRow("Continue during the set-up")
        << RunState::SettingUp << false << HeldBeforeTheLoop << Taking;
    QTest::newRow("running") << RunState::Running << false << Paused << Taking;
    QTest::newRow("paused") << RunState::Paused << false << Taking << Paused;
    QTest::newRow("loop begun after a Pause during the set-up")
        << RunState::Paused << false << HeldBeforeTheLoop << Paused;
    // A Stop changes nothing until the run has ended.
    QTest::newRow("stopping a running run") << RunState::Stopping << false << Taking << Taking;
    QTest::newRow("stopping a paused run") << RunState::Stopping << false << Paused << Paused;
    QTest::newRow("ended") << RunState::Idle << false << Paused << Idle;
}

void RunMenusTest::menusFollowTheRunState() {
    QFETCH(RunState, state);
    QFETCH(bool, pauseHeld);
    QFETCH(RunMenuStates, shown);
    QFETCH(RunMenuStates, expected);
    QCOMPARE(presentation::runMenuStates(state, pauseHeld, shown), expected);
}

QTEST_APPLESS_MAIN(RunMenusTest)
#include "tst_runmenus.moc"
