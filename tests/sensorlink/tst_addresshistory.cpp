// The server history: its file of 100-byte records and the list of the ten servers used last.

#include "sensorlink/AddressHistoryFile.h"

#include <QTest>

using namespace sensorlink;

// Checks the server history in two parts: the conversion between a list of addresses and the bytes
// of its file, and the rule by which a newly used address enters the list. Reading takes two
// steps, as the number of records is worked out from the size of the content and then limits what
// is decoded. The tests are table driven and work on values in memory, without touching a file.
class AddressHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void historyRecords_data();
    void historyRecords();
    void historyFiles_data();
    void historyFiles();
    void historyList_data();
    void historyList();
};

void AddressHistoryTest::historyRecords_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QByteArray>("bytes");
    // Pads the text with zero bytes to 100 and ends it with CR LF, 102 bytes in all. The text must
    // not be longer than 100 bytes.
    const auto record = [](const QByteArray& text) {
        return text + QByteArray(100 - text.size(), '\0') + "\r\n";
    };
    QTest::newRow("two") << QStringList{"192.168.0.10", "192.168.0.11"}
                         << record("192.168.0.10") + record("192.168.0.11");
    QTest::newRow("empty entry") << QStringList{""} << record("");
    // Written out by hand, since the helper can only pad: 120 characters lose their last 20.
    QTest::newRow("cut to 100") << QStringList{QString(120, u'x')} << QByteArray(100, 'x') + "\r\n";
    // One byte for each character: the u with two dots is the single byte FC, where UTF-8 would
    // take two.
    QTest::newRow("Latin-1") << QStringList{QStringLiteral("m\u00FCller")} << record("m\xFCller");
    QTest::newRow("none") << QStringList{} << QByteArray();
}

void AddressHistoryTest::historyRecords() {
    QFETCH(QStringList, list);
    QFETCH(QByteArray, bytes);
    const QByteArray encoded = EncodeAddressHistory(list);
    QCOMPARE(encoded, bytes);
    // What is written reads back, except the empty entries that reading leaves out.
    QStringList expected = list;
    // A null QString equals an empty one, so this removes the "" entries too.
    expected.removeAll(QString());
    for (QString& entry : expected)
        entry.truncate(100);
    QCOMPARE(DecodeAddressHistory(encoded, AddressRecordCount(encoded.size())), expected);
}

void AddressHistoryTest::historyFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    const auto record = [](const QByteArray& text) {
        return text + QByteArray(100 - text.size(), '\0') + "\r\n";
    };
    // Ten full records, 1020 bytes; the next row reuses them with shorter line ends.
    QByteArray ten;
    QStringList tenEntries;
    for (int i = 0; i < 10; ++i) {
        ten += record("host" + QByteArray::number(i));
        tenEntries << QStringLiteral("host%1").arg(i);
    }
    QTest::newRow("ten records of 102 bytes") << ten << tenEntries;
    // With LF alone the records take 1010 bytes, and ten more bring the size back to 1020. That
    // still counts as ten records, so the trailing x's are not read as an eleventh.
    QTest::newRow("1020 bytes of LF records")
        << QByteArray(ten).replace("\r\n", "\n").append(10, 'x') << tenEntries;
    // Two bytes short of a whole record, so it counts as none although it holds text.
    QTest::newRow("100 bytes: none") << QByteArray("a") + QByteArray(99, '\0') << QStringList{};
    QTest::newRow("zero record skipped")
        << record("") + record("b") + record("c") << QStringList{"b", "c"};
    // 105 bytes count as one record, so the started second one is left out.
    QTest::newRow("truncated second record")
        << record("first") + QByteArray("sec") << QStringList{"first"};
    // 302 bytes allow for more than one record but hold a single line; the count is an upper
    // limit.
    QTest::newRow("long line cut to 100") << QByteArray(300, 'y') + "\r\n"
                                          << QStringList{QString(100, u'y')};
    // The length is given because the text contains a zero byte. The first entry ends before the
    // CR, and bytes above 7F are kept as Latin-1 characters.
    QTest::newRow("binary") << QByteArray("\x01\xff\x80\r\x00\n", 6) + QByteArray(400, '\xfe')
                            << QStringList{QStringLiteral("\u0001\u00ff\u0080"),
                                           QString(100, QChar(0xfe))};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void AddressHistoryTest::historyFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QCOMPARE(DecodeAddressHistory(content, AddressRecordCount(content.size())), entries);
}

void AddressHistoryTest::historyList_data() {
    QTest::addColumn<QStringList>("commits");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("repeat moves to the top")
        << QStringList{"192.168.0.10", "192.168.0.11", "192.168.0.10"}
        << QStringList{"192.168.0.10", "192.168.0.11"};
    QStringList eleven;
    for (int i = 1; i <= 11; ++i)
        eleven << QStringLiteral("10.0.0.%1").arg(i);
    // The latest address comes first, so the list runs from 11 down to 2 and the first one used
    // has dropped out.
    QStringList newestTen;
    for (int i = 11; i >= 2; --i)
        newestTen << QStringLiteral("10.0.0.%1").arg(i);
    QTest::newRow("eleventh pushes the oldest out") << eleven << newestTen;
    // An empty text can be in the list, although reading the file back leaves it out.
    QTest::newRow("empty text is an entry") << QStringList{"a", ""} << QStringList{"", "a"};
    QTest::newRow("exact comparison") << QStringList{"Host", "host"} << QStringList{"host", "Host"};
}

void AddressHistoryTest::historyList() {
    QFETCH(QStringList, commits);
    QFETCH(QStringList, list);
    QStringList history;
    // Each call returns the new list, which is the input of the next, so the addresses are applied
    // from the oldest to the latest.
    for (const QString& entry : commits)
        history = WithRecentAddress(history, entry);
    QCOMPARE(history, list);
}

// Only strings and bytes are used, so the test runs without a display.
QTEST_GUILESS_MAIN(AddressHistoryTest)
#include "tst_addresshistory.moc"
