#include "presentation/AddressHistory.h"

#include "station/StationTexts.h"
#include "station/WholeFile.h"
#include "ui/controls/ComboTextField.h"
#include "window/StationWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <algorithm>

namespace presentation {

using namespace sensorlink;

namespace {

// Far more than the station ever writes (ten records of 102 bytes) and enough for a hundred
// records with room to spare; a larger file is read no further.
constexpr qint64 ReadLimitBytes = 64 * 1024;

QString historyPath(const window::StationWindow& window) {
    return QDir(window.model().programDirectory())
        .filePath(QString::fromLatin1(AddressHistoryFileName));
}

QStringList entriesOf(const ui::ComboTextField& field) {
    QStringList list;
    for (int i = 0; i < field.count(); ++i)
        list << field.itemText(i);
    return list;
}

// Replaces the drop-down list and keeps the field's own text.
void showEntries(ui::ComboTextField& field, const QStringList& list, const QString& text) {
    field.clear();
    field.addItems(list);
    field.setText(text);
}

} // namespace

void LoadAddressHistory(window::StationWindow& window) {
    ui::CommunicationPanel* panel = window.panels.communicationPanel();
    if (!panel)
        return;
    QPalette palette = panel->server->palette();
    palette.setColor(QPalette::Base, QColor(224, 224, 224));
    panel->server->setPalette(palette);

    QFile file(historyPath(window));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    const qint64 records = AddressRecordCount(file.size());
    const QStringList list = DecodeAddressHistory(file.read(ReadLimitBytes), records);
    showEntries(*panel->server, list, panel->server->text());
}

void SaveAddressHistory(window::StationWindow& window) {
    ui::CommunicationPanel* panel = window.panels.communicationPanel();
    if (!panel)
        return;
    const QString text = panel->server->text();
    const QStringList list = WithRecentAddress(entriesOf(*panel->server), text);
    showEntries(*panel->server, list, text);

    // Replaced in one step: a full disk keeps the old history whole. The operator hears of it
    // without being held up.
    const QString path = historyPath(window);
    if (const station::Done saved = station::replaceFileWhole(path, EncodeAddressHistory(list));
        !saved)
        window.popups().notice(station::PopupTitle::Attention,
                               QStringLiteral("The server history could not be saved in\n%1:\n%2\n"
                                              "The history saved before is kept.")
                                   .arg(QDir::toNativeSeparators(path), saved.failure().reason));
}

void DiscardAddressHistory(window::StationWindow& window) {
    if (ui::CommunicationPanel* panel = window.panels.communicationPanel())
        panel->server->clear();
}

} // namespace presentation
