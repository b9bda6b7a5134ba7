// The byte formats of the sensor link: frames, port-number texts and the serial input queue.

#include "sensorlink/SensorFrames.h"
#include "sensorlink/SensorLink.h"
#include "station/BaudRates.h"
#include "station/Measurement.h"
#include "station/SerialFrameQueue.h"

#include <QTest>

using namespace sensorlink;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The explicit size keeps the zero bytes. Without it the copy would end at the first zero, and a
// request already starts with one (00 55).
QByteArray bytesOf(const Frame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size());
}

// A table reply: header, kind, number and then the given words; the rest zero.
FrameWords tableReply(quint16 header, quint16 kind, quint16 number, QList<int> words) {
    // The empty braces zero the whole frame, so words the caller doesn't give read as 0 and not as
    // leftovers from the stack.
    FrameWords w{};
    w[0] = header;
    w[1] = kind;
    w[2] = number;
    // The caller's words start at frame word 3, behind header, kind and number. The cast wraps
    // negative values to their 16-bit pattern, so -1 goes in as 65535.
    for (int i = 0; i < words.size(); ++i)
        w.at(3 + i) = static_cast<quint16>(words[i]);
    return w;
}

// Compares only what decoding stores. The raw tableWords are left out on purpose: they hold the
// received reply even when the decoder rejects it, so including them would make a rejected reply
// look like a change.
bool sameSetUp(const station::FrameState& a, const station::FrameState& b) {
    return a.parameterPage1 == b.parameterPage1 && a.parameterPage2 == b.parameterPage2 &&
           a.setValueTable == b.setValueTable && a.rowExtraA == b.rowExtraA &&
           a.rowExtraB == b.rowExtraB;
}

} // namespace

// Checks the byte formats on local values alone, with no port, socket or panel open. Qt Test pairs
// a slot with the one of the same name ending in _data and runs it once for each row there, so a
// new case normally needs only a new row whose values match the column types.
class SensorFramesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestFrames_data();
    void requestFrames();
    void measurementWordsBecomeLiveValues();
    void tableReplies_data();
    void tableReplies();
    void rowsBeyondTheTableStoreNothing_data();
    void rowsBeyondTheTableStoreNothing();
    void setValuesFollowThePageWord_data();
    void setValuesFollowThePageWord();
    void identificationText_data();
    void identificationText();
    void portNumberTexts_data();
    void portNumberTexts();
    void baudRates_data();
    void baudRates();
    void failureTexts_data();
    void failureTexts();
    void serialInputQueue_data();
    void serialInputQueue();
    void lineSilence_data();
    void lineSilence();
};

// Expected requests are 36 bytes: header, order and parameter as 16-bit words with the high byte
// first, then zeros. Order 50 is 0x32 and so appears as 00 32.
void SensorFramesTest::requestFrames_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QByteArray>("bytes");
    // Header, order and parameter take 6 bytes, and 6 + 30 gives the full 36.
    const QByteArray zeros30(30, '\0');
    // The parameter passed in is 5, yet bytes 4 and 5 are expected to be zero: the encoder leaves
    // the parameter out for order 7.
    QTest::newRow("identify ignores its parameter")
        << 7 << 5 << hex("00550007") + QByteArray(32, '\0');
    QTest::newRow("table row 1") << 4 << 1 << hex("005500040001") + zeros30;
    QTest::newRow("continuous output on") << 50 << 1 << hex("005500320001") + zeros30;
    QTest::newRow("continuous output off") << 50 << 0 << hex("005500320000") + zeros30;
    QTest::newRow("page 1") << 3 << 1 << hex("005500030001") + zeros30;
    QTest::newRow("measure") << 5 << 0 << hex("00550005") + QByteArray(32, '\0');
    // 0x1234 has two different bytes, so a swapped byte order would show as 34 12. The small
    // parameters in the other rows prove only that the high byte is zero.
    QTest::newRow("parameter high byte first") << 4 << 0x1234 << hex("005500041234") + zeros30;
}

void SensorFramesTest::requestFrames() {
    QFETCH(int, order);
    QFETCH(int, parameter);
    QFETCH(QByteArray, bytes);
    // Pins the constant to 85, which is 0x55, because the expected bytes above spell the header
    // out as 00 55.
    QCOMPARE(RequestHeader, quint16(85));
    const Frame request =
        EncodeRequest(RequestHeader, static_cast<quint16>(order), static_cast<quint16>(parameter));
    // Both sides are compared as hex text so that a failure prints readable digits instead of raw
    // control bytes.
    QCOMPARE(bytesOf(request).toHex(), bytes.toHex());
}

// Byte i first gets the value i, so a decoded word tells where it was read. DeltaC is 0x1E1F,
// bytes 30 and 31, hence word 15; Free2 is 0x2223, bytes 34 and 35, the last word of the frame.
void SensorFramesTest::measurementWordsBecomeLiveValues() {
    Frame reply{};
    for (int i = 0; i < station::FrameBytes; ++i)
        reply.at(i) = static_cast<quint8>(i);
    // Bytes 4 and 5 become 0xFF38, which is 65336 unsigned and 65336 - 65536 = -200 signed. Red
    // therefore proves that the words are read with their sign.
    reply[4] = 0xFF;
    reply[5] = 0x38;
    const station::MeasurementValues live = station::measurementValuesOf(reply);
    QCOMPARE(live[station::DataItem::Red], qint16(-200));
    QCOMPARE(live[station::DataItem::Green], qint16(0x0607));
    QCOMPARE(live[station::DataItem::DeltaC], qint16(0x1E1F));
    QCOMPARE(live[station::DataItem::Free2], qint16(0x2223));
}

void SensorFramesTest::tableReplies_data() {
    QTest::addColumn<QByteArray>("replyHead");
    QTest::addColumn<int>("storedWord9");
    QTest::addColumn<bool>("stored");
    // Page 1 with word 9 (page index 6) set to the given value and a marker in word 3.
    QTest::newRow("limited to 31") << hex("00aa00030001") << 40 << true;
    // 31 is the limit itself and must pass unchanged. The next row shows that the limit works only
    // upwards: -3 is stored as it is.
    QTest::newRow("31 stays") << hex("00aa00030001") << 31 << true;
    QTest::newRow("negative stays") << hex("00aa00030001") << -3 << true;
    // The header must be 0x00AA (170). The last three rows each spoil one word of the head, so
    // header, kind and page number are tested one at a time.
    QTest::newRow("wrong header ignored") << hex("00ab00030001") << 5 << false;
    QTest::newRow("unknown kind ignored") << hex("00aa00090001") << 5 << false;
    QTest::newRow("page 3 ignored") << hex("00aa00030003") << 5 << false;
}

// Builds the reply as raw bytes and sends it through UnpackReply and DecodeTableReply in the order
// a received frame takes. Word n sits in bytes 2n and 2n + 1, and page index i comes from word i +
// 3.
void SensorFramesTest::tableReplies() {
    QFETCH(QByteArray, replyHead);
    QFETCH(int, storedWord9);
    QFETCH(bool, stored);
    station::ReplyBuffer reply{};
    std::copy(replyHead.begin(), replyHead.end(), reply.begin());
    reply[6] = 0x01; // word 3
    reply[7] = 0x02;
    // Going through quint16 first gives a negative value its 16-bit pattern before the shift: -3
    // becomes 0xFFFD, sent as FF and then FD.
    reply[18] = static_cast<quint8>(static_cast<quint16>(storedWord9) >> 8);
    reply[19] = static_cast<quint8>(storedWord9 & 0xFF);
    station::FrameState frames;
    UnpackReply(reply, frames.tableWords);
    DecodeTableReply(frames);
    if (!stored) {
        // A rejected reply must leave the stored set-up equal to that of a fresh FrameState, with
        // nothing half written.
        QVERIFY(sameSetUp(frames, station::FrameState{}));
        return;
    }
    QCOMPARE(frames.parameterPage1[0], qint16(0x0102));
    // The stored value is the smaller of the word and 31: 40 becomes 31, while 31 and -3 stay.
    QCOMPARE(frames.parameterPage1[6], qint16(std::min(storedWord9, 31)));
    // A reply for page 1 must not spill into page 2.
    QCOMPARE(frames.parameterPage2, (std::array<qint16, 15>{}));
}

// Row 30 is the last one the table holds, so 31 is the first number outside it. 65535 is the
// largest a word can carry and would turn into -1 if the row were read as signed.
void SensorFramesTest::rowsBeyondTheTableStoreNothing_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("31") << 31;
    QTest::newRow("32") << 32;
    QTest::newRow("65535") << 65535;
}

void SensorFramesTest::rowsBeyondTheTableStoreNothing() {
    QFETCH(int, row);
    station::FrameState frames;
    frames.tableWords = tableReply(170, 4, static_cast<quint16>(row), {1, 2, 3, 4, 5, 6, 7});
    DecodeTableReply(frames);
    QVERIFY(sameSetUp(frames, station::FrameState{}));

    // The same words with row 30 are stored, so the refusal above came from the row number alone.
    // Words 3 to 7 fill the table row, and words 8 and 9 go to rowExtraA and rowExtraB.
    frames.tableWords = tableReply(170, 4, 30, {1, 2, 3, 4, 5, 6, 7});
    DecodeTableReply(frames);
    QCOMPARE(frames.setValueTable[30], (std::array<qint16, 5>{1, 2, 3, 4, 5}));
    QCOMPARE(frames.rowExtraA[30], qint16(6));
    QCOMPARE(frames.rowExtraB[30], qint16(7));
}

// The word at page index 10 selects which word of the table row becomes intM, counted from 0: for
// {100, 200, 300, 400, 500} word 2 is 300 and word 3 is 400. The -1 travels as 65535 and must be
// read as signed to fall in with 0 and 1.
void SensorFramesTest::setValuesFollowThePageWord_data() {
    QTest::addColumn<int>("pageWord10");
    QTest::addColumn<int>("intM");
    QTest::newRow("0: word 3") << 0 << 400;
    QTest::newRow("1: word 3") << 1 << 400;
    QTest::newRow("-1: word 3 (signed)") << -1 << 400;
    QTest::newRow("2: word 2") << 2 << 300;
}

// Page and row pass through the same tableWords, so the page has to be decoded before the row
// overwrites it. SetValuesOf then combines what both left in the frame state.
void SensorFramesTest::setValuesFollowThePageWord() {
    QFETCH(int, pageWord10);
    QFETCH(int, intM);
    station::FrameState frames;
    QList<int> page(15, 0);
    page[10] = pageWord10;
    frames.tableWords = tableReply(170, 3, 1, page);
    DecodeTableReply(frames);
    frames.tableWords = tableReply(170, 4, 1, {100, 200, 300, 400, 500});
    DecodeTableReply(frames);
    const SetValues values = SetValuesOf(frames);
    QCOMPARE(values.xs, qint16(100));
    QCOMPARE(values.yi, qint16(200));
    QCOMPARE(values.intM, qint16(intM));
}

void SensorFramesTest::identificationText_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("text then zeros")
        << QByteArray("SENSOR V2") + QByteArray(27, '\0') << QStringLiteral("SENSOR V2");
    QTest::newRow("first byte zero") << QByteArray(36, '\0') + "" << QString();
    // A text that fills all 36 bytes has no terminating zero, so the reader must stop at the end
    // of the frame and not search on for one.
    QTest::newRow("no zero at all") << QByteArray(36, 'A') << QString(36, u'A');
    QTest::newRow("stops at the first zero")
        << QByteArray("AB") + QByteArray(1, '\0') + QByteArray(33, 'C') << QStringLiteral("AB");
    // Byte 0xB5 is the micro sign in Latin-1 but no valid UTF-8 on its own, so decoding as UTF-8
    // would lose it.
    QTest::newRow("high bytes as Latin-1")
        << QByteArray("\xB5m") + QByteArray(34, '\0') << QStringLiteral("\u00B5m");
}

void SensorFramesTest::identificationText() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    Frame frame{};
    // Copies a full frame's length whatever the row holds, so a reply in the table must have at
    // least 36 bytes or the copy reads past its end.
    std::copy_n(reply.begin(), frame.size(), frame.begin());
    QCOMPARE(ReplyTextOf(frame), text);
}

// The texts are parsed leniently: leading blanks are skipped, an optional sign is taken, digits
// are read up to the first other character, and a text without digits gives 0. Numbers too large
// for an int stop at its limits instead of wrapping round.
void SensorFramesTest::portNumberTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << "10001" << 10001;
    QTest::newRow("blanks and tail") << "  42abc" << 42;
    QTest::newRow("sign") << "-5" << -5;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("sign alone") << " -" << 0;
    QTest::newRow("huge saturates") << "99999999999999" << 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit an int, so the smallest int can't be
    // written as one negated int literal.
    QTest::newRow("huge negative saturates") << "-99999999999999" << -2147483647 - 1;
}

void SensorFramesTest::portNumberTexts() {
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(station::portNumberOf(text), number);
}

void SensorFramesTest::baudRates_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("baud");
    // The position in the list is the index under test, so the order matters. The loop bound of 5
    // has to follow the length of the list.
    const int rates[] = {9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < 5; ++i)
        QTest::addRow("%d", i) << i << rates[i];
    // Indexes outside 0 to 4 fall back to 19200, the same rate as index 1, and are not refused.
    QTest::newRow("7 means 19200") << 7 << 19200;
    QTest::newRow("65535 means 19200") << 65535 << 19200;
}

void SensorFramesTest::baudRates() {
    QFETCH(int, index);
    QFETCH(int, baud);
    QCOMPARE(station::baudRateOf(static_cast<station::BaudRate>(index)), baud);
}

// The texts are compared exactly, including the trailing blank that some of them carry. The error
// code travels as an int and is cast back in failureTexts.
void SensorFramesTest::failureTexts_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, LinkError error, const char* text) {
        QTest::newRow(name) << int(error) << QString::fromLatin1(text);
    };
    row("invalid port", LinkError::InvalidPort, "Invalid port number");
    row("port not open", LinkError::PortNotOpen, "Port is not open");
    row("serial I/O", LinkError::SerialIo, "Unknown I/0 error");
    row("no serial port", LinkError::NoSerialPort, "No serial port found");
    row("cannot open", LinkError::CannotOpen, "Cannot open port");
    row("serial time-out", LinkError::SerialTimeout, "Timeout");
    row("serial other", LinkError::SerialOther, "Unknown system error");
    row("refused", LinkError::ConnectionRefused, "UnableToEstablishConnection");
    row("host not found", LinkError::HostNotFound, "FailedToConnect");
    row("too many", LinkError::TooManyConnections, "TooManyConversations");
    row("invalid address", LinkError::InvalidAddress, "InvalidParameter");
    row("connect time-out", LinkError::ConnectTimeout, "TimeOutError ");
    row("network access", LinkError::NetworkAccess, "GeneralIOErr");
    row("closed", LinkError::ConnectionClosed, "ConnectionClosed");
    row("network not ready", LinkError::NetworkNotReady, "NetworkSubsystemNotReady ");
    row("tcp other", LinkError::TcpOther, "Connection to server failed");
}

void SensorFramesTest::failureTexts() {
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(errorText(static_cast<LinkError>(error)), text);
}

void SensorFramesTest::serialInputQueue_data() {
    QTest::addColumn<bool>("framing");
    QTest::addColumn<QList<int>>("pieces"); // bytes arrive numbered 0, 1, 2, ... in these pieces
    QTest::addColumn<int>("taken");         // then this many are read
    QTest::addColumn<bool>("silence");      // then the line falls silent
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("firstByte");
    QTest::addColumn<int>("overrunFrames");
    QTest::addColumn<int>("brokenFrames");
    // 48 bytes arrive in pieces that don't match the frame length. Taking 36 leaves 12, and the
    // first of them is byte 36.
    QTest::newRow("the next frame's start stays behind a frame taken")
        << true << QList<int>{8, 8, 8, 8, 8, 8} << 36 << false << 12 << 36 << 0 << 0;
    // 36 + 14 bytes are one whole frame and the start of another. Silence means the rest won't
    // come, so the 14 go and count as one broken frame.
    QTest::newRow("silence drops the remains of a broken frame")
        << true << QList<int>{36, 14} << 0 << true << 36 << 0 << 0 << 1;
    QTest::newRow("silence after whole frames drops nothing")
        << true << QList<int>{36, 36} << 36 << true << 36 << 36 << 0 << 0;
    // 1100 bytes exceed the 1024 the queue holds by 76. Two frames free only 72 bytes, so three
    // go: 1100 - 108 = 992 remain, starting at byte 108, still on a frame boundary.
    QTest::newRow("falling behind drops whole frames, oldest first")
        << true << QList<int>{1000, 100} << 0 << false << 992 << 108 << 3 << 0;
    // Without framing, silence removes nothing: 40 bytes stay, so the exchange can tell that more
    // than 36 came.
    QTest::newRow("a reply keeps its excess bytes for the exchange to see")
        << false << QList<int>{36, 4} << 0 << true << 40 << 0 << 0 << 0;
    // Here the oldest bytes stay and the last 76 are lost, the reverse of the framed case, and the
    // loss isn't counted as overrun frames.
    QTest::newRow("a full queue without framing loses the newest bytes")
        << false << QList<int>{1000, 100} << 0 << false << 1024 << 0 << 0 << 0;
}

void SensorFramesTest::serialInputQueue() {
    QFETCH(bool, framing);
    QFETCH(QList<int>, pieces);
    QFETCH(int, taken);
    QFETCH(bool, silence);
    station::SerialFrameQueue queue(station::FrameBytes, station::ReplyBufferBytes);
    // Framing is chosen before the first byte arrives, because it decides what append does when
    // the queue is full.
    queue.setFraming(framing);
    int next = 0;
    // The numbering runs on from one piece to the next, modulo 256, so a byte read later tells its
    // place in the stream.
    for (int piece : pieces) {
        QByteArray bytes;
        for (int i = 0; i < piece; ++i)
            bytes += static_cast<char>(next++ % 256);
        queue.append(bytes.constData(), bytes.size());
    }
    std::array<quint8, 1024> read{};
    QCOMPARE(queue.take(read.data(), taken), qsizetype(taken));
    if (silence)
        queue.dropIncompleteFrame();
    // The size is checked first because the next check takes a byte out of the queue. That check
    // gives -1 for an empty queue, which can't be mistaken for a byte.
    QTEST(int(queue.size()), "size");
    QTEST(int(queue.take(read.data(), 1) == 1 ? read[0] : -1), "firstByte");
    QTEST(int(queue.overrunFrames()), "overrunFrames");
    QTEST(int(queue.brokenFrames()), "brokenFrames");
}

// At ten bits a character, 32 characters are 320 bits, or 33.3 ms at 9600 baud, and 34 is the next
// whole millisecond. At 115200 they take only 2.8 ms, so the floor of 20 applies. A rate of 0 must
// also give the floor and not a division by zero.
void SensorFramesTest::lineSilence_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("9600: 32 characters") << 9600 << 34;
    QTest::newRow("115200: the floor") << 115200 << 20;
    QTest::newRow("unknown rate: the floor") << 0 << 20;
}

void SensorFramesTest::lineSilence() {
    QFETCH(int, baud);
    QTEST(station::lineSilenceMs(baud), "milliseconds");
}

// Runs with a core application only, so no display is needed. The moc include below must stay,
// since the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(SensorFramesTest)
#include "tst_sensorframes.moc"
