// Any bytes as the file of recent servers. The entries read are texts of a record's length, and
// writing them gives a file that reads as the same list.

#include "FuzzCheck.h"
#include "sensorlink/AddressHistoryFile.h"

using namespace sensorlink;

namespace {

void checkEntries(const QStringList& list, qint64 records) {
    FUZZ_CHECK(list.size() <= std::max<qint64>(records, 0));
    for (const QString& entry : list) {
        FUZZ_CHECK(!entry.isEmpty() && entry.size() <= AddressRecordText);
        FUZZ_CHECK(!entry.contains(QChar(0)) && !entry.contains('\r') && !entry.contains('\n'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));

    const qint64 records = AddressRecordCount(content.size());
    const QStringList list = DecodeAddressHistory(content, records);
    checkEntries(list, records);

    const QByteArray written = EncodeAddressHistory(list);
    FUZZ_CHECK(DecodeAddressHistory(written, AddressRecordCount(written.size())) == list);

    // Any record count, negative ones included, reads no more than it asks for.
    const qint64 anyCount = size > 0 ? static_cast<qint8>(bytes[0]) : 0;
    checkEntries(DecodeAddressHistory(content, anyCount), anyCount);
    return 0;
}
