#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sensorlink {

// The file of recent servers in the program directory: one 100-byte record per entry, most
// recent first, each the entry's Latin-1 text zero-padded to 100 bytes and followed by CR LF.
constexpr auto AddressHistoryFileName = "IPComboBox.ini";
constexpr int AddressRecordText = 100;  // bytes of text per record
constexpr int AddressRecordBytes = 101; // what a record counts for when the file is read
constexpr int AddressHistoryLength = 10;
constexpr int AddressHistoryReadLimit = 100; // records a file can be read for at most

// The list with `entry` on top, an equal entry further down removed, cut to ten entries.
QStringList WithRecentAddress(QStringList list, const QString& entry);
// The bytes of a history file holding `list`.
QByteArray EncodeAddressHistory(const QStringList& list);
// How many records a file of this size is read for.
qint64 AddressRecordCount(qint64 fileSize);
// The entries of the first `records` lines of `content`, empty ones left out.
QStringList DecodeAddressHistory(const QByteArray& content, qint64 records);

} // namespace sensorlink
