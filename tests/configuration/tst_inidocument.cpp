// The INI document: the exact bytes it writes and what it reads from any file text.

#include "FileBytes.h"
#include "configuration/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using configuration::IniDocument;
using configuration::IniOutcome;

namespace {

QByteArray quoteLine(const QByteArray& key, const QByteArray& escaped) {
    return key + " = \"" + escaped + "\"\r\n";
}

QByteArray oneSection(const QByteArray& lines) {
    return "[S]\r\n" + lines + "\r\n";
}

} // namespace

class IniDocumentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTextsExactlyAndReadsThemBack_data();
    void writesTextsExactlyAndReadsThemBack();
    void writesIntegersInDecimal_data();
    void writesIntegersInDecimal();
    void keepsSectionsAndKeysInPutOrder();
    void readsFileTexts_data();
    void readsFileTexts();
    void readsEveryByteOfAText();
    void readsTextsOfAnEightBitProgramAsLatin1();
    void dropsTheRestOfAnOverlongLine();
    void readsAFileInChunks();
    void missingAndUnreadableFilesReadEmpty();
    void writeReplacesTheFileWhole();
    void failedWriteKeepsTheOldFile();
    void writeToAnImpossiblePathFails_data();
    void writeToAnImpossiblePathFails();
};

void IniDocumentTest::writesTextsExactlyAndReadsThemBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("lines");

    QTest::newRow("plain") << "Belt A" << quoteLine("Key", "Belt A");
    QTest::newRow("empty") << "" << QByteArray("Key = \"\"\r\n");
    QTest::newRow("backslash and quote")
        << R"(D:\Data "x")" << quoteLine("Key", R"(D:\\Data \"x\")");
    QTest::newRow("tab, line feed, carriage return")
        << "a\tb\nc\rd" << quoteLine("Key", R"(a\tb\nc\rd)");
    QTest::newRow("other control characters")
        << QString::fromLatin1("\x01-\x1f-\x7f") << quoteLine("Key", R"(\x01-\x1f-\x7f)");
    QTest::newRow("zero byte") << QString(QChar(0)) << quoteLine("Key", R"(\x00)");
    QTest::newRow("beyond ASCII stays UTF-8")
        << QStringLiteral("Bänd € 色") << quoteLine("Key", "B\xc3\xa4nd \xe2\x82\xac \xe8\x89\xb2");
    QTest::newRow("80 characters on one line")
        << QString(80, 'a') << quoteLine("Key", QByteArray(80, 'a'));
    QTest::newRow("81 characters in two pieces")
        << QString(81, 'a')
        << quoteLine("Key Line0001", QByteArray(80, 'a')) + quoteLine("Key Line0002", "a");
    QTest::newRow("200 characters in 80, 80, 40")
        << QString(200, 'b')
        << quoteLine("Key Line0001", QByteArray(80, 'b')) +
               quoteLine("Key Line0002", QByteArray(80, 'b')) +
               quoteLine("Key Line0003", QByteArray(40, 'b'));
    QTest::newRow("99 quotes escape to 198 characters: 80, 80, 38")
        << QString(99, '"')
        << quoteLine("Key Line0001", QByteArray(40, '\\').replace("\\", "\\\"")) +
               quoteLine("Key Line0002", QByteArray(40, '\\').replace("\\", "\\\"")) +
               quoteLine("Key Line0003", QByteArray(19, '\\').replace("\\", "\\\""));
    QTest::newRow("a piece may end inside an escape")
        << QString(79, 'c') + QStringLiteral("\\d")
        << quoteLine("Key Line0001", QByteArray(79, 'c') + "\\") + quoteLine("Key Line0002", "\\d");
    QTest::newRow("a character beyond ASCII counts once and stays whole")
        << QString(79, 'e') + QStringLiteral("éé")
        << quoteLine("Key Line0001", QByteArray(79, 'e') + "\xc3\xa9") +
               quoteLine("Key Line0002", "\xc3\xa9");
}

void IniDocumentTest::writesTextsExactlyAndReadsThemBack() {
    QFETCH(QString, text);
    QFETCH(QByteArray, lines);
    IniDocument document;
    document.putText(QStringLiteral("S"), QStringLiteral("Key"), text);
    const QByteArray bytes = document.toBytes();
    QCOMPARE(bytes, oneSection(lines));

    const auto read =
        IniDocument::parse(bytes).getText(QStringLiteral("S"), QStringLiteral("Key"), 1000);
    QCOMPARE(read.outcome, IniOutcome::Found);
    QCOMPARE(read.value, text);
}

void IniDocumentTest::writesIntegersInDecimal_data() {
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("zero") << 0 << QByteArray("N = 0\r\n");
    QTest::newRow("negative") << -5 << QByteArray("N = -5\r\n");
    QTest::newRow("largest") << 2147483647 << QByteArray("N = 2147483647\r\n");
    QTest::newRow("smallest") << qint32(-2147483647 - 1) << QByteArray("N = -2147483648\r\n");
}

void IniDocumentTest::writesIntegersInDecimal() {
    QFETCH(qint32, value);
    QFETCH(QByteArray, line);
    IniDocument document;
    document.putInteger(QStringLiteral("S"), QStringLiteral("N"), value);
    QCOMPARE(document.toBytes(), oneSection(line));
    QCOMPARE(IniDocument::parse(document.toBytes())
                 .integerOr(QStringLiteral("S"), QStringLiteral("N"), 7),
             value);
}

void IniDocumentTest::keepsSectionsAndKeysInPutOrder() {
    IniDocument document;
    document.putInteger(QStringLiteral("Zeta"), QStringLiteral("b"), 1);
    document.putInteger(QStringLiteral("Alpha"), QStringLiteral("z"), 2);
    document.putInteger(QStringLiteral("Zeta"), QStringLiteral("a"), 3);
    document.putInteger(QStringLiteral("zeta"), QStringLiteral("B"), 4); // replaces in place
    QCOMPARE(document.toBytes(), QByteArray("[Zeta]\r\nb = 4\r\na = 3\r\n\r\n"
                                            "[Alpha]\r\nz = 2\r\n\r\n"));
    QCOMPARE(IniDocument().toBytes(), QByteArray());
}

void IniDocumentTest::readsFileTexts_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<IniOutcome>("outcome");
    QTest::addColumn<QString>("value"); // integers in decimal

    const auto text = [](const char* name, const QByteArray& file, const char* section,
                         const char* key, IniOutcome outcome, const QString& value) {
        QTest::newRow(name) << file << QString::fromUtf8(section) << QString::fromUtf8(key) << true
                            << outcome << value;
    };
    const auto integer = [](const char* name, const QByteArray& file, IniOutcome outcome,
                            qint32 value) {
        QTest::newRow(name) << file << QStringLiteral("S") << QStringLiteral("N") << false
                            << outcome << QString::number(value);
    };
    using enum IniOutcome;

    text("quoted", "[S]\r\nK = \"v w\"\r\n", "S", "K", Found, "v w");
    text("unquoted", "[S]\r\nK = v w\r\n", "S", "K", Found, "v w");
    text("two quotes are an empty text", "[S]\r\nK = \"\"\r\n", "S", "K", Found, "");
    text("nothing after the equals sign is missing", "[S]\r\nK =   \r\n", "S", "K", NotFound, "");
    text("no key name", "[S]\r\n = v\r\n", "S", "", NotFound, "");
    text("a lone quote stays", "[S]\r\nK = \"\r\n", "S", "K", Found, "\"");
    text("unbalanced quote stays", "[S]\r\nK = \"abc\r\n", "S", "K", Found, "\"abc");
    text("blanks inside quotes stay", "[S]\r\nK = \"  v  \"\r\n", "S", "K", Found, "  v  ");
    text("other case and blanks", "[ sensor 3 ]\r\n  sensor ENABLE=1\r\n", " Sensor 3 ",
         "Sensor Enable ", Found, "1");
    text("first key of a name", "[S]\r\nK = first\r\nk = second\r\n", "S", "K", Found, "first");
    text("first section of a name", "[S]\r\nA = 1\r\n[S]\r\nK = second\r\n", "S", "K", NotFound,
         "");
    text("key before any section", "K = v\r\n[S]\r\n", "S", "K", NotFound, "");
    text("comment", "[S]\r\n; K = v\r\n", "S", "K", NotFound, "");
    text("indented comment", "[S]\r\n   ;K = v\r\n", "S", "K", NotFound, "");
    text("line without equals sign", "[S]\r\nK v\r\nK2 = v\r\n", "S", "K2", Found, "v");
    text("value holds equals signs", "[S]\r\nK = a=b\r\n", "S", "K", Found, "a=b");
    text("section name up to the last bracket", "[a]b]\r\nK = v\r\n", "a]b", "K", Found, "v");
    text("section line with trailing text is ignored", "[S]\r\n[T] x\r\nK = v\r\n", "S", "K", Found,
         "v");
    text("empty section name is ignored", "[S]\r\n[  ]\r\nK = v\r\n", "S", "K", Found, "v");
    text("unclosed section line is ignored", "[S]\r\n[T\r\nK = v\r\n", "S", "K", Found, "v");
    text("LF line ends", "[S]\nA = 1\nK = v\n", "S", "K", Found, "v");
    text("CR line ends", "[S]\rA = 1\rK = v", "S", "K", Found, "v");
    text("LF CR line ends", "[S]\n\rK = v\n\r", "S", "K", Found, "v");
    text("zero byte ends a line", QByteArray("[S]\0K = v\0junk", 14), "S", "K", Found, "v");
    text("byte order mark", "\xEF\xBB\xBF[S]\r\nK = v\r\n", "S", "K", Found, "v");
    text("escapes", R"([S]
K = "a\\b\"c\td\x41\x4a\x4A\q\x4")",
         "S", "K", Found, "a\\b\"c\tdAJJqx4");
    text("trailing backslash stays", "[S]\r\nK = a\\\r\n", "S", "K", Found, "a\\");
    text("missing section", "[S]\r\nK = v\r\n", "T", "K", NotFound, "");
    text("pieces joined", "[S]\r\nK Line0001 = \"ab\"\r\nK Line0002 = \"cd\"\r\n", "S", "K", Found,
         "abcd");
    text("pieces in other letter case", "[S]\r\nk line0001 = \"ab\"\r\nK LINE2 = \"cd\"\r\n", "S",
         "K", Found, "abcd");
    text("pieces joined in file order", "[S]\r\nK Line1 = a\r\nK Line03 = b\r\nK Line2 = c\r\n",
         "S", "K", Found, "abc");
    text("piece run ends at another key", "[S]\r\nK Line0001 = a\r\nX = 1\r\nK Line0002 = b\r\n",
         "S", "K", Found, "a");
    text("piece run ends at a second first piece",
         "[S]\r\nK Line0001 = a\r\nK Line0001 = b\r\nK Line0002 = c\r\n", "S", "K", Found, "a");
    text("piece of another key ends the run", "[S]\r\nK Line0001 = a\r\nL Line0002 = b\r\n", "S",
         "K", Found, "a");
    text("a piece without its first stays as it is", "[S]\r\nK Line0002 = b\r\n", "S", "K Line0002",
         Found, "b");
    text("pieces are joined before unescaping",
         "[S]\r\nK Line0001 = \"a\\\"\r\nK Line0002 = \"\\b\"\r\n", "S", "K", Found, "a\\b");
    text("no joining across sections", "[S]\r\nK Line0001 = a\r\n[S2]\r\nK Line0002 = b\r\n", "S",
         "K", Found, "a");

    integer("plain", "[S]\r\nN = 12\r\n", Found, 12);
    integer("plus sign", "[S]\r\nN = +12\r\n", Found, 12);
    integer("minus sign", "[S]\r\nN = -12\r\n", Found, -12);
    integer("blanks around inside quotes", "[S]\r\nN = \"  7  \"\r\n", Found, 7);
    integer("largest", "[S]\r\nN = 2147483647\r\n", Found, 2147483647);
    integer("smallest", "[S]\r\nN = -2147483648\r\n", Found, -2147483647 - 1);
    integer("leading zeros", "[S]\r\nN = 000000000000000000042\r\n", Found, 42);
    integer("overflow", "[S]\r\nN = 2147483648\r\n", Unreadable, 0);
    integer("underflow", "[S]\r\nN = -2147483649\r\n", Unreadable, 0);
    integer("huge", "[S]\r\nN = 99999999999999999999999999999\r\n", Unreadable, 0);
    integer("yes", "[S]\r\nN = yes\r\n", Unreadable, 0);
    integer("decimal point", "[S]\r\nN = 1.0\r\n", Unreadable, 0);
    integer("blank after the sign", "[S]\r\nN = - 1\r\n", Unreadable, 0);
    integer("two signs", "[S]\r\nN = --1\r\n", Unreadable, 0);
    integer("sign alone", "[S]\r\nN = -\r\n", Unreadable, 0);
    integer("empty quoted", "[S]\r\nN = \"\"\r\n", Unreadable, 0);
    integer("trailing letters", "[S]\r\nN = 12ab\r\n", Unreadable, 0);
    integer("hexadecimal", "[S]\r\nN = 0x10\r\n", Unreadable, 0);
    integer("missing", "[S]\r\nM = 1\r\n", NotFound, 0);
}

void IniDocumentTest::readsFileTexts() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, asText);
    QFETCH(IniOutcome, outcome);
    QFETCH(QString, value);
    const IniDocument document = IniDocument::parse(file);
    if (asText) {
        const auto got = document.getText(section, key, 99);
        QCOMPARE(got.outcome, outcome);
        if (outcome == IniOutcome::Found)
            QCOMPARE(got.value, value);
    } else {
        const auto got = document.getInteger(section, key);
        QCOMPARE(got.outcome, outcome);
        if (outcome == IniOutcome::Found)
            QCOMPARE(QString::number(got.value), value);
    }
}

void IniDocumentTest::readsEveryByteOfAText() {
    QByteArray all;
    for (int code = 1; code < 128; ++code)
        all.append(static_cast<char>(code));
    IniDocument document;
    document.putText(QStringLiteral("S"), QStringLiteral("K"), QString::fromLatin1(all));
    const IniDocument read = IniDocument::parse(document.toBytes());
    QCOMPARE(read.textOr(QStringLiteral("S"), QStringLiteral("K"), {}, 1000).toLatin1(), all);
    QCOMPARE(read.textOr(QStringLiteral("S"), QStringLiteral("K"), {}, 3),
             QStringLiteral("\x01\x02\x03"));
}

void IniDocumentTest::readsTextsOfAnEightBitProgramAsLatin1() {
    const IniDocument document = IniDocument::parse("[S]\r\nK = \"B\xe4nd\"\r\nL = \"\\xe4\"\r\n");
    QCOMPARE(document.textOr(QStringLiteral("S"), QStringLiteral("K"), {}, 99),
             QStringLiteral("Bänd"));
    QCOMPARE(document.textOr(QStringLiteral("S"), QStringLiteral("L"), {}, 99),
             QStringLiteral("ä"));
}

void IniDocumentTest::dropsTheRestOfAnOverlongLine() {
    // The first 1024 bytes of a line count; the line after it is whole again.
    const QByteArray value(2000, 'v');
    const IniDocument document =
        IniDocument::parse("[S]\r\nK = " + value + "\r\nL = " + value + "\r\n");
    const QString expected(IniDocument::LineReadLimit - 4, 'v');
    QCOMPARE(document.textOr(QStringLiteral("S"), QStringLiteral("K"), {}, 5000), expected);
    QCOMPARE(document.textOr(QStringLiteral("S"), QStringLiteral("L"), {}, 5000), expected);
}

void IniDocumentTest::readsAFileInChunks() {
    // Lines and split values that straddle the reader's chunks arrive whole.
    QTemporaryDir directory;
    IniDocument document;
    QStringList texts;
    for (int n = 0; n < 3000; ++n) {
        texts << QString(150 + n % 50, QChar('a' + n % 26));
        document.putText(QStringLiteral("S"), QStringLiteral("K%1").arg(n), texts.last());
    }
    const QString path = directory.filePath(QStringLiteral("big.cfg"));
    QVERIFY(document.writeToFile(path).ok());
    QVERIFY(QFileInfo(path).size() > 3 * 64 * 1024);
    const auto read = IniDocument::readFromFile(path);
    QCOMPARE(read.status, IniDocument::ReadStatus::Read);
    for (int n = 0; n < 3000; ++n)
        QCOMPARE(read.document.textOr(QStringLiteral("S"), QStringLiteral("K%1").arg(n), {}, 500),
                 texts[n]);

    // An over-long line cut by a chunk's end is cut at the same byte as when read at once.
    QByteArray text = "[S]\r\nFill = \"" + QByteArray(64 * 1024 - 500, 'f') + "\"\r\n";
    text += "Long = \"" + QByteArray(3000, 'x') + "\"\r\nAfter = 5\r\n";
    const QString longPath = directory.filePath(QStringLiteral("long.cfg"));
    QVERIFY(writeFile(longPath, text));
    const auto chunked = IniDocument::readFromFile(longPath);
    QCOMPARE(chunked.document.toBytes(), IniDocument::parse(text).toBytes());
    QCOMPARE(chunked.document.integerOr(QStringLiteral("S"), QStringLiteral("After"), 0), 5);
}

void IniDocumentTest::missingAndUnreadableFilesReadEmpty() {
    QTemporaryDir directory;
    const auto missing = IniDocument::readFromFile(directory.filePath(QStringLiteral("no.cfg")));
    QCOMPARE(missing.status, IniDocument::ReadStatus::Missing);
    QVERIFY(missing.document.isEmpty());

    const auto folder = IniDocument::readFromFile(directory.path());
    QCOMPARE(folder.status, IniDocument::ReadStatus::Unreadable);
    QVERIFY(!folder.failure.reason.isEmpty());
    QVERIFY(folder.document.isEmpty());
}

void IniDocumentTest::writeReplacesTheFileWhole() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("config.cfg"));
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    IniDocument document;
    document.putInteger(QStringLiteral("S"), QStringLiteral("N"), 1);
    const auto result = document.writeToFile(path);
    QVERIFY2(result.ok(), qPrintable(result.failure().text()));
    QCOMPARE(readFile(path), QByteArray("[S]\r\nN = 1\r\n\r\n"));
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("config.cfg")});
}

void IniDocumentTest::failedWriteKeepsTheOldFile() {
#ifdef Q_OS_UNIX
    // A file size limit makes the write itself fail half way, as a full disk would.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("config.cfg"));
    const QByteArray old("[S]\r\nN = 1\r\n\r\n");
    QVERIFY(writeFile(path, old));
    IniDocument document;
    document.putText(QStringLiteral("S"), QStringLiteral("T"), QString(20000, 'x'));

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const auto result = document.writeToFile(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!result.ok());
    QVERIFY(!result.failure().reason.isEmpty());
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("config.cfg")});
#else
    QSKIP("needs a file size limit");
#endif
}

void IniDocumentTest::writeToAnImpossiblePathFails_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing directory") << "missing/config.cfg";
    QTest::newRow("target is a directory") << "folder";
    QTest::newRow("below a file") << "file.cfg/config.cfg";
}

void IniDocumentTest::writeToAnImpossiblePathFails() {
    QFETCH(QString, relativePath);
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(writeFile(directory.filePath(QStringLiteral("file.cfg")), "kept"));
    IniDocument document;
    document.putInteger(QStringLiteral("S"), QStringLiteral("N"), 1);
    const auto result = document.writeToFile(directory.filePath(relativePath));
    QVERIFY(!result.ok());
    QVERIFY(!result.failure().reason.isEmpty());
    QCOMPARE(readFile(directory.filePath(QStringLiteral("file.cfg"))), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(IniDocumentTest)
#include "tst_inidocument.moc"
