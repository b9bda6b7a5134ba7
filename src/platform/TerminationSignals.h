#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the thread that owns this object (the main
// thread's event loop), so that a service manager or a terminal can end a program the way its
// user would: the station by closing its main window, the simulator by leaving its event loop.
// The handler only writes the signal's number into a socket pair; a socket notifier reads it.
// Only one instance may exist at a time; on platforms without these signals it does nothing.
// A program may have further signals of its own delivered the same way (`alsoHandled`).
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr,
                                std::vector<int> alsoHandled = {});
    ~TerminationSignals() override;

private:
    void takeSignal();

    std::function<void(int)> m_onSignal;
    std::vector<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
