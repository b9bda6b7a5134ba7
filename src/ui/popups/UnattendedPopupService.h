#pragma once

#include "ui/popups/PopupService.h"

#include <functional>

namespace ui {

// Popups for a station that nobody may be watching. While an operator's service is attached,
// every popup goes to it; without one (an unattended run, or a station that is shutting down)
// nothing blocks: every popup is written to the log and gets the cautious answer (no, cancel,
// empty text).
class UnattendedPopupService : public PopupService {
public:
    using Log = std::function<void(const QString& line)>;

    UnattendedPopupService(PopupService* attended, Log log)
        : m_attended(attended), m_log(std::move(log)) {}

    // From now on popups go to `attended`, or (nullptr) are answered without waiting.
    void setAttended(PopupService* attended) { m_attended = attended; }
    bool attended() const { return m_attended != nullptr; }
    // The text of the last message or question answered without an operator.
    QString lastUnattendedText() const { return m_lastText; }

    void message(const QString& title, const QString& text) override;
    void notice(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
    QString prompt(const QString& title, const QString& message, int maxLength) override;
    std::optional<QString> selectFile(const FileSelectRequest& request) override;
    QStringList selectFiles(const FileSelectRequest& request) override;
    std::optional<QString> selectDirectory(const QString& title,
                                           const QString& startDirectory) override;
    bool selectPrinter(QPrinter& printer) override;

private:
    void log(const QString& title, const QString& text, const QString& answer);

    PopupService* m_attended;
    Log m_log;
    QString m_lastText;
};

} // namespace ui
