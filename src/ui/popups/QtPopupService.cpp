/*
 * Shows each popup as a Qt dialog over the window in front and turns its outcome into a plain
 * value. Except for a notice, a call runs the dialog's own event loop, so timers and other events
 * are still handled while the caller waits. Chosen paths go back with the platform's separators.
 */
#include "ui/popups/QtPopupService.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace ui {

// The modal window comes first, so that a popup raised from inside a modal dialog belongs to that
// dialog. With no active window, as when another application has the focus, the fallback is used,
// and it may be null.
QWidget* QtPopupService::parent() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return m_fallbackParent;
}

void QtPopupService::message(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent());
    box.exec();
}

void QtPopupService::notice(const QString& title, const QString& text) {
    // On the heap because the box outlives this call; closing it deletes it, and so does the end
    // of its parent.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool QtPopupService::confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent());
    // Enter means no unless the operator moves to Yes, and closing the box counts as no too.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtPopupService::prompt(const QString& title, const QString& message, int maxLength) {
    QInputDialog dialog(parent());
    dialog.setWindowTitle(title);
    dialog.setLabelText(message);
    dialog.setInputMode(QInputDialog::TextInput);
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(maxLength);
    dialog.exec();
    // Holds the limit even if no line edit was found above.
    return dialog.textValue().left(maxLength);
}

std::optional<QString> QtPopupService::selectFile(const FileSelectRequest& request) {
    QFileDialog dialog(parent(), request.title, request.startDirectory);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(request.forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!request.allowMakeDirectory)
        dialog.setOption(QFileDialog::ReadOnly, true);
    if (!request.typeList.isEmpty())
        dialog.setNameFilter(request.typeList);
    // "*.cfg" gives the suffix "cfg". It stays empty when the type is not restricted, and then
    // names are taken as they are.
    QString suffix;
    if (request.restrictToType && request.typeList.startsWith(QLatin1String("*.")))
        suffix = request.typeList.mid(2);
    dialog.setDefaultSuffix(suffix);
    if (!request.defaultName.isEmpty())
        dialog.selectFile(request.defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString path = dialog.selectedFiles().constFirst();
    // With the suffix "cfg", "run.txt" becomes "run.txt.cfg" while "run.CFG" stays as it is.
    if (!suffix.isEmpty() && QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + suffix;
    return QDir::toNativeSeparators(path);
}

QStringList QtPopupService::selectFiles(const FileSelectRequest& request) {
    QFileDialog dialog(parent(), request.title, request.startDirectory);
    // Several names may be picked, but each must exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (!request.typeList.isEmpty())
        dialog.setNameFilter(request.typeList);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList paths;
    for (const QString& path : dialog.selectedFiles())
        paths << QDir::toNativeSeparators(path);
    return paths;
}

std::optional<QString> QtPopupService::selectDirectory(const QString& title,
                                                       const QString& startDirectory) {
    // Qt reports a cancelled directory dialog as an empty string.
    const QString path = QFileDialog::getExistingDirectory(parent(), title, startDirectory);
    if (path.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(path);
}

bool QtPopupService::selectPrinter(QPrinter& printer) {
    QPrintDialog dialog(&printer, parent());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace ui
