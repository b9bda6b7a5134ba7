#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;

namespace ui {

enum class PopupKind {
    Message,
    Confirm,
    Prompt,
    FileSelect,
    DirectorySelect,
    PrinterSelect,
    Notice
};

// What a file dialog is asked to offer.
struct FileSelectRequest {
    QString startDirectory;
    QString defaultName;
    QString typeList; // a pattern such as "*.cfg", or empty for all files
    QString title;
    bool restrictToType = false; // only names with the pattern's extension are accepted
    bool allowMakeDirectory = true;
    bool forSaving = false; // a save dialog: it says Save and confirms replacing a file
};

// Every popup of the station goes through this service: the running program shows Qt dialogs,
// tests answer from a script. Each call but notice() returns when the popup has been answered.
class PopupService {
public:
    virtual ~PopupService() = default;

    virtual void message(const QString& title, const QString& text) = 0;
    // A message that holds nothing up: it is shown, and the call returns at once (news of a run
    // that goes on).
    virtual void notice(const QString& title, const QString& text) = 0;
    // True for yes.
    virtual bool confirm(const QString& title, const QString& text) = 0;
    // The reply as it stands when the prompt closes, at most maxLength characters; closing the
    // prompt without confirming keeps what was typed.
    virtual QString prompt(const QString& title, const QString& message, int maxLength) = 0;
    // The chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> selectFile(const FileSelectRequest& request) = 0;
    // Existing files to open, several at once where the dialog allows it; none when cancelled.
    virtual QStringList selectFiles(const FileSelectRequest& request) {
        const std::optional<QString> path = selectFile(request);
        return path ? QStringList{*path} : QStringList{};
    }
    virtual std::optional<QString> selectDirectory(const QString& title,
                                                   const QString& startDirectory) = 0;
    // Lets the operator pick a printer (or a PDF file) and sets up `printer` for it. False when
    // the operator cancelled.
    virtual bool selectPrinter(QPrinter& printer) = 0;
};

} // namespace ui
