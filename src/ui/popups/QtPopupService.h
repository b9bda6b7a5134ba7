#pragma once

#include "ui/popups/PopupService.h"

class QWidget;

namespace ui {

// The popups the operator sees: Qt's message boxes and file, directory, input and print dialogs.
class QtPopupService : public PopupService {
public:
    // Popups are centred over the active window, or over `fallbackParent` when there is none.
    explicit QtPopupService(QWidget* fallbackParent = nullptr) : m_fallbackParent(fallbackParent) {}
    void setFallbackParent(QWidget* parent) { m_fallbackParent = parent; }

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
    QWidget* parent() const;
    QWidget* m_fallbackParent;
};

} // namespace ui
