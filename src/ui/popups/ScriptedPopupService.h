#pragma once

#include "ui/popups/PopupService.h"

#include <QList>
#include <deque>
#include <functional>

namespace ui {

// Answers popups from a queue instead of an operator, and records every popup that came. Used by
// tests and by unattended runs. A popup whose kind does not match the next answer, or that comes
// when the queue is empty, is reported through the failure handler and answered with the
// cautious choice (no, cancel, empty text).
class ScriptedPopupService : public PopupService {
public:
    struct Record {
        PopupKind kind;
        QString title;
        QString text; // the message of a message, question or prompt; the title otherwise
        FileSelectRequest fileRequest; // the request of a file or directory selection
        bool answered = true;
    };
    using FailureHandler = std::function<void(const QString& description)>;

    ScriptedPopupService();

    void acknowledgeMessage();
    void answerConfirm(bool yes);
    void answerPrompt(const QString& reply);
    void answerFileSelect(std::optional<QString> path);
    void answerDirectorySelect(std::optional<QString> path);
    // A path makes the printer write a PDF file there; nothing means the dialog was cancelled.
    void answerPrinterSelect(std::optional<QString> pdfPath);

    const QList<Record>& records() const { return m_records; }
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    int failures() const { return m_failures; }
    // Called for every popup that nothing answered; the default logs a critical message.
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

    void message(const QString& title, const QString& text) override;
    void notice(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
    QString prompt(const QString& title, const QString& message, int maxLength) override;
    std::optional<QString> selectFile(const FileSelectRequest& request) override;
    std::optional<QString> selectDirectory(const QString& title,
                                           const QString& startDirectory) override;
    bool selectPrinter(QPrinter& printer) override;

private:
    struct Answer {
        PopupKind kind = PopupKind::Message;
        bool yes = false;
        QString text;
        std::optional<QString> path;
    };

    // Records the popup and takes the next answer into `answer` if it is of the popup's kind.
    bool take(Record record, Answer& answer);

    std::deque<Answer> m_answers;
    QList<Record> m_records;
    FailureHandler m_onFailure;
    int m_failures = 0;
};

QString popupKindName(PopupKind kind);

} // namespace ui
