#include "link/AddressHistory.h"

#include "app/model/StationModel.h"
#include "ui/controls/ComboTextField.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSaveFile>
#include <algorithm>

namespace sensorlink {
namespace {

// Far more than the station ever writes (ten records of 102 bytes) and enough for a hundred
// records with room to spare; a larger file is read no further.
constexpr qint64 ReadLimitBytes = 64 * 1024;

QString historyPath(const station::StationModel& model) {
    return QDir(model.programDirectory).filePath(QString::fromLatin1(AddressHistoryFileName));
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

QStringList WithRecentAddress(QStringList list, const QString& entry) {
    list.removeAll(entry);
    list.prepend(entry);
    while (list.size() > AddressHistoryLength)
        list.removeLast();
    return list;
}

QByteArray EncodeAddressHistory(const QStringList& list) {
    QByteArray bytes;
    for (const QString& entry : list) {
        QByteArray record = entry.toLatin1().left(AddressRecordText);
        record.append(AddressRecordText - record.size(), '\0');
        bytes += record + "\r\n";
    }
    return bytes;
}

qint64 AddressRecordCount(qint64 fileSize) {
    return std::clamp<qint64>(fileSize / AddressRecordBytes, 0, AddressHistoryReadLimit);
}

QStringList DecodeAddressHistory(const QByteArray& content, qint64 records) {
    QStringList list;
    qsizetype position = 0;
    for (qint64 i = 0; i < records && position < content.size(); ++i) {
        qsizetype end = content.indexOf('\n', position);
        if (end < 0)
            end = content.size();
        // A line gives at most 100 characters; its text ends at the first zero byte or CR.
        const QByteArray line =
            content.mid(position, std::min<qsizetype>(end - position, AddressRecordText));
        position = end + 1;
        qsizetype textEnd = line.indexOf('\0');
        if (textEnd < 0)
            textEnd = line.size();
        const qsizetype carriageReturn = line.indexOf('\r');
        if (carriageReturn >= 0)
            textEnd = std::min(textEnd, carriageReturn);
        if (textEnd > 0)
            list << QString::fromLatin1(line.left(textEnd));
    }
    return list;
}

void LoadAddressHistory(station::StationModel& model) {
    ui::CommunicationPanel* panel = model.panels.comconfp();
    if (!panel)
        return;
    QPalette palette = panel->server->palette();
    palette.setColor(QPalette::Base, QColor(224, 224, 224));
    panel->server->setPalette(palette);

    QFile file(historyPath(model));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    const qint64 records = AddressRecordCount(file.size());
    const QStringList list = DecodeAddressHistory(file.read(ReadLimitBytes), records);
    showEntries(*panel->server, list, panel->server->text());
}

void SaveAddressHistory(station::StationModel& model) {
    ui::CommunicationPanel* panel = model.panels.comconfp();
    if (!panel)
        return;
    const QString text = panel->server->text();
    model.slot(0).serverName = text;
    const QStringList list = WithRecentAddress(entriesOf(*panel->server), text);
    showEntries(*panel->server, list, text);

    // A history that cannot be written is no reason to bother the operator.
    QSaveFile file(historyPath(model));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(EncodeAddressHistory(list));
        file.commit();
    }
}

void DiscardAddressHistory(station::StationModel& model) {
    if (ui::CommunicationPanel* panel = model.panels.comconfp())
        panel->server->clear();
}

} // namespace sensorlink
