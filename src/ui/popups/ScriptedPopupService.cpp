/*
 * Plays the operator from a queue: answers are put in beforehand, and each popup except a notice
 * takes the front one through take(), which also keeps the records and counts failures. Answers
 * must be queued in the order the popups will come, because a popup never waits for one.
 * selectFiles() is inherited and goes through selectFile(), so one queued file answer serves it
 * and gives at most one path.
 */
#include "ui/popups/ScriptedPopupService.h"

#include <QPrinter>
#include <QtDebug>

namespace ui {

QString popupKindName(PopupKind kind) {
    switch (kind) {
    case PopupKind::Message:
        return QStringLiteral("message");
    case PopupKind::Confirm:
        return QStringLiteral("confirm");
    case PopupKind::Prompt:
        return QStringLiteral("prompt");
    case PopupKind::FileSelect:
        return QStringLiteral("file select");
    case PopupKind::DirectorySelect:
        return QStringLiteral("directory select");
    case PopupKind::PrinterSelect:
        return QStringLiteral("printer select");
    case PopupKind::Notice:
        return QStringLiteral("notice");
    }
    // Reached only by a value outside the enumeration; the switch has a case for each kind.
    return QStringLiteral("popup");
}

ScriptedPopupService::ScriptedPopupService()
    : m_onFailure([](const QString& description) { qCritical().noquote() << description; }) {}

// A message has no reply, yet it needs its place in the queue: without this entry it counts as a
// failure.
void ScriptedPopupService::acknowledgeMessage() {
    m_answers.push_back({PopupKind::Message, false, {}, {}});
}

void ScriptedPopupService::answerConfirm(bool yes) {
    m_answers.push_back({PopupKind::Confirm, yes, {}, {}});
}

void ScriptedPopupService::answerPrompt(const QString& reply) {
    m_answers.push_back({PopupKind::Prompt, false, reply, {}});
}

// Queuing nothing scripts a cancelled dialog. The caller gets the same result as from a missing
// answer, but no failure is counted.
void ScriptedPopupService::answerFileSelect(std::optional<QString> path) {
    m_answers.push_back({PopupKind::FileSelect, false, {}, std::move(path)});
}

void ScriptedPopupService::answerDirectorySelect(std::optional<QString> path) {
    m_answers.push_back({PopupKind::DirectorySelect, false, {}, std::move(path)});
}

void ScriptedPopupService::answerPrinterSelect(std::optional<QString> pdfPath) {
    m_answers.push_back({PopupKind::PrinterSelect, false, {}, std::move(pdfPath)});
}

// On a mismatch the front answer stays queued for the popup it was meant for. With a yes and then
// a prompt reply queued, an unexpected file selection adds one failure, and the confirm after it
// still gets its yes. `answer` is then left as the caller made it.
bool ScriptedPopupService::take(Record record, Answer& answer) {
    if (m_answers.empty() || m_answers.front().kind != record.kind) {
        record.answered = false;
        m_records.append(record);
        ++m_failures;
        QString expected = m_answers.empty() ? QStringLiteral("no answer was queued")
                                             : QStringLiteral("the next answer is for a %1")
                                                   .arg(popupKindName(m_answers.front().kind));
        // The record and the count are already updated when the handler runs, so it can read both.
        // Passing all four texts to one arg() call keeps a "%1" inside a popup's text from being
        // replaced.
        m_onFailure(QStringLiteral("Unanswered %1 popup \"%2\": \"%3\" (%4)")
                        .arg(popupKindName(record.kind), record.title, record.text, expected));
        return false;
    }
    m_records.append(record);
    answer = std::move(m_answers.front());
    m_answers.pop_front();
    return true;
}

void ScriptedPopupService::message(const QString& title, const QString& text) {
    Answer answer;
    take({PopupKind::Message, title, text, {}}, answer);
}

// A notice waits for no answer: it is only recorded.
void ScriptedPopupService::notice(const QString& title, const QString& text) {
    m_records.append({PopupKind::Notice, title, text, {}});
}

bool ScriptedPopupService::confirm(const QString& title, const QString& text) {
    Answer answer;
    // A missing answer is a no, whatever the queue holds next.
    return take({PopupKind::Confirm, title, text, {}}, answer) && answer.yes;
}

QString ScriptedPopupService::prompt(const QString& title, const QString& message, int maxLength) {
    Answer answer;
    // Cut as in the real dialog: the reply "calibration" with a limit of 5 gives "calib".
    return take({PopupKind::Prompt, title, message, {}}, answer) ? answer.text.left(maxLength)
                                                                 : QString();
}

std::optional<QString> ScriptedPopupService::selectFile(const FileSelectRequest& request) {
    Answer answer;
    if (!take({PopupKind::FileSelect, request.title, request.title, request}, answer))
        return std::nullopt;
    return answer.path;
}

std::optional<QString> ScriptedPopupService::selectDirectory(const QString& title,
                                                             const QString& startDirectory) {
    // Only the title and the start directory are filled in; the other fields of the recorded
    // request keep their defaults.
    FileSelectRequest request;
    request.title = title;
    request.startDirectory = startDirectory;
    Answer answer;
    if (!take({PopupKind::DirectorySelect, title, title, request}, answer))
        return std::nullopt;
    return answer.path;
}

bool ScriptedPopupService::selectPrinter(QPrinter& printer) {
    Answer answer;
    // Without an answer, or with a scripted cancel, the printer is left untouched.
    if (!take({PopupKind::PrinterSelect, QString(), QString(), {}}, answer) || !answer.path)
        return false;
    // Set explicitly, so that the output is PDF whatever extension the path has.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*answer.path);
    return true;
}

} // namespace ui
