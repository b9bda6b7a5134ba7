/*
 * Passes each popup to the attached service, or logs it and answers at once when there is none.
 * The choice is made anew for each call, so a change of service takes effect with the next popup.
 * The attached service is not owned here: it must be detached before it is destroyed.
 */
#include "ui/popups/UnattendedPopupService.h"

namespace ui {

// Keeps the text unchanged for lastUnattendedText() but logs it as one line. The title "Run", the
// text "Stop?" and "Data is lost" on two lines, and the answer "answered no" give "Run: Stop? Data
// is lost [answered no]". An empty answer leaves out the brackets.
void UnattendedPopupService::log(const QString& title, const QString& text, const QString& answer) {
    m_lastText = text;
    QString line = title + QStringLiteral(": ") + QString(text).replace(u'\n', u' ');
    if (!answer.isEmpty())
        line += QStringLiteral(" [") + answer + u']';
    m_log(line.simplified());
}

void UnattendedPopupService::message(const QString& title, const QString& text) {
    if (m_attended)
        return m_attended->message(title, text);
    log(title, text, {});
}

void UnattendedPopupService::notice(const QString& title, const QString& text) {
    if (m_attended)
        return m_attended->notice(title, text);
    log(title, text, {});
}

bool UnattendedPopupService::confirm(const QString& title, const QString& text) {
    if (m_attended)
        return m_attended->confirm(title, text);
    log(title, text, QStringLiteral("answered no"));
    return false;
}

QString UnattendedPopupService::prompt(const QString& title, const QString& message,
                                       int maxLength) {
    if (m_attended)
        return m_attended->prompt(title, message, maxLength);
    log(title, message, QStringLiteral("answered with an empty text"));
    return {};
}

std::optional<QString> UnattendedPopupService::selectFile(const FileSelectRequest& request) {
    if (m_attended)
        return m_attended->selectFile(request);
    // A selection has no message text, so this fixed phrase also becomes the last unattended text.
    log(request.title, QStringLiteral("file selection"), QStringLiteral("cancelled"));
    return std::nullopt;
}

QStringList UnattendedPopupService::selectFiles(const FileSelectRequest& request) {
    // Forwarded as a call of its own; the inherited version would go through selectFile() and
    // offer a single file.
    if (m_attended)
        return m_attended->selectFiles(request);
    log(request.title, QStringLiteral("file selection"), QStringLiteral("cancelled"));
    return {};
}

std::optional<QString> UnattendedPopupService::selectDirectory(const QString& title,
                                                               const QString& startDirectory) {
    if (m_attended)
        return m_attended->selectDirectory(title, startDirectory);
    log(title, QStringLiteral("directory selection"), QStringLiteral("cancelled"));
    return std::nullopt;
}

bool UnattendedPopupService::selectPrinter(QPrinter& printer) {
    if (m_attended)
        return m_attended->selectPrinter(printer);
    log(QStringLiteral("Print"), QStringLiteral("printer selection"), QStringLiteral("cancelled"));
    return false;
}

} // namespace ui
