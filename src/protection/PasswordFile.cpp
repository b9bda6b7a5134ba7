#include "protection/PasswordFile.h"

#include "protection/PasswordDigest.h"

#include <QByteArrayList>
#include <QRandomGenerator>

namespace protection {
namespace {

constexpr QByteArrayView RecordTag = "pbkdf2-sha256";
constexpr char RecordSeparator = '$';
constexpr QByteArrayView StateOn = "ON";
constexpr QByteArrayView StateOff = "OFF";
constexpr int MaxStateLength = 3;
constexpr int LineCount = FirstFillerLines + 1 + SecondFillerLines + 1 + 1 + ThirdFillerLines;
constexpr int RecordLine = FirstFillerLines;
constexpr int StateLine = RecordLine + 1 + SecondFillerLines;
constexpr int RecordCopyLine = StateLine + 1;

constexpr char FirstVisible = '!';
constexpr char LastVisible = '~';

bool isVisible(char c) {
    return c >= FirstVisible && c <= LastVisible;
}

QByteArray fillerLine(QRandomGenerator& random) {
    QByteArray line(random.bounded(MaxFillerLength + 1), Qt::Uninitialized);
    for (char& c : line)
        c = static_cast<char>(random.bounded(int(FirstVisible), int(LastVisible) + 1));
    return line;
}

bool isFillerLine(QByteArrayView line) {
    return line.size() <= MaxFillerLength && std::all_of(line.begin(), line.end(), isVisible);
}

QByteArray encodeRecord(const station::PasswordDigest& password) {
    return RecordTag.toByteArray() + RecordSeparator + QByteArray::number(password.iterations) +
           RecordSeparator + password.salt.toBase64() + RecordSeparator +
           password.digest.toBase64();
}

std::optional<QByteArray> strictBase64(QByteArrayView text, qsizetype expectedBytes) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedBytes || decoded.decoded.toBase64() != text)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<station::PasswordDigest> decodeRecord(QByteArrayView line) {
    const QByteArrayList fields = line.toByteArray().split(RecordSeparator);
    if (fields.size() != 4 || fields[0] != RecordTag)
        return std::nullopt;
    bool isNumber = false;
    const int iterations = fields[1].toInt(&isNumber);
    if (!isNumber || iterations < MinDigestIterations || iterations > MaxDigestIterations ||
        fields[1] != QByteArray::number(iterations))
        return std::nullopt;
    const auto salt = strictBase64(fields[2], SaltBytes);
    const auto digest = strictBase64(fields[3], DigestBytes);
    if (!salt || !digest)
        return std::nullopt;
    return station::PasswordDigest{*salt, iterations, *digest};
}

// The file's lines without their ends; nothing when the last line is cut off.
std::optional<QByteArrayList> splitLines(QByteArrayView bytes) {
    if (bytes.isEmpty() || !bytes.endsWith('\n'))
        return std::nullopt;
    QByteArrayList lines = bytes.first(bytes.size() - 1).toByteArray().split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

QByteArray scrambleState(QByteArrayView text) {
    QByteArray line = text.toByteArray();
    for (qsizetype i = 0; i < line.size(); ++i)
        line[i] = static_cast<char>(line[i] + StateScrambleBase + i * StateScrambleStep);
    return line;
}

QByteArray unscrambleState(QByteArrayView line) {
    QByteArray text = line.toByteArray();
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(text[i] - StateScrambleBase - i * StateScrambleStep);
    return text;
}

QByteArray encodePasswordFile(const PasswordFileContent& content, QRandomGenerator& filler) {
    const QByteArray record = encodeRecord(content.password);
    const QByteArray state =
        scrambleState(content.state == station::ProtectionState::On ? StateOn : StateOff);
    QByteArray bytes;
    const auto write = [&bytes](const QByteArray& line) {
        bytes += line;
        bytes += '\n';
    };
    const auto writeFiller = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            write(fillerLine(filler));
    };
    writeFiller(FirstFillerLines);
    write(record);
    writeFiller(SecondFillerLines);
    write(state);
    write(record);
    writeFiller(ThirdFillerLines);
    return bytes;
}

std::optional<PasswordFileContent> decodePasswordFile(QByteArrayView bytes) {
    if (bytes.size() > MaxPasswordFileBytes)
        return std::nullopt;
    const auto lines = splitLines(bytes);
    if (!lines || lines->size() != LineCount)
        return std::nullopt;
    for (int i = 0; i < LineCount; ++i) {
        if (i != RecordLine && i != StateLine && i != RecordCopyLine && !isFillerLine(lines->at(i)))
            return std::nullopt;
    }
    if (lines->at(RecordCopyLine) != lines->at(RecordLine))
        return std::nullopt;
    const auto password = decodeRecord(lines->at(RecordLine));
    if (!password)
        return std::nullopt;

    const QByteArray& stateLine = lines->at(StateLine);
    if (stateLine.isEmpty() || stateLine.size() > MaxStateLength)
        return std::nullopt;
    const QByteArray state = unscrambleState(stateLine);
    if (!std::all_of(state.begin(), state.end(), isVisible))
        return std::nullopt;
    return PasswordFileContent{*password, state == StateOff ? station::ProtectionState::Off
                                                            : station::ProtectionState::On};
}

} // namespace protection
