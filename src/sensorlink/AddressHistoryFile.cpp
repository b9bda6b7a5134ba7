/*
 * Converts the list of recent addresses to records of fixed length and back, and moves a newly
 * used address to its top. The functions work on the bytes and sizes handed to them and do no file
 * access themselves.
 */
#include "sensorlink/AddressHistoryFile.h"

#include <algorithm>

namespace sensorlink {

QStringList WithRecentAddress(QStringList list, const QString& entry) {
    list.removeAll(entry);
    list.prepend(entry);
    while (list.size() > AddressHistoryLength)
        list.removeLast();
    return list;
}

// Text beyond 100 bytes is cut, and characters outside Latin-1 are lost.
QByteArray EncodeAddressHistory(const QStringList& list) {
    QByteArray bytes;
    for (const QString& entry : list) {
        QByteArray record = entry.toLatin1().left(AddressRecordText);
        record.append(AddressRecordText - record.size(), '\0');
        bytes += record + "\r\n";
    }
    return bytes;
}

// Ten records written with CR LF take 1020 bytes, and 1020 / 101 still gives 10.
qint64 AddressRecordCount(qint64 fileSize) {
    return std::clamp<qint64>(fileSize / AddressRecordBytes, 0, AddressHistoryReadLimit);
}

// Goes by line feeds rather than fixed offsets, so shorter lines are read too; `records` is only
// an upper limit.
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

} // namespace sensorlink
