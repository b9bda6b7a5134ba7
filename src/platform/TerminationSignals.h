#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the thread that owns this object (the main
// thread's event loop), so that a service manager or a terminal can end a program the way its
// user would: the station by closing its main window, the simulator by leaving its event loop.
// The handler only writes the signal's number into a socket pair; a socket notifier reads it.
// Only one instance may exist at a time; on platforms without these signals it does nothing.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void takeSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
