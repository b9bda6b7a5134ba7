#include "configuration/IniDocument.h"

#include "station/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>
#include <array>

namespace configuration {
namespace {

constexpr QByteArrayView LineMarker = " Line"; // between a split key's name and its piece number
constexpr QByteArrayView Utf8ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimmedBlanks(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    return qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

bool isDigits(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A UTF-8 continuation byte belongs to the character before it.
bool startsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

qsizetype characterCount(QByteArrayView text) {
    qsizetype count = 0;
    for (char c : text)
        count += startsCharacter(c) ? 1 : 0;
    return count;
}

// Cuts an escaped text into pieces of LinePieceLength characters; a character's bytes stay in one
// piece.
std::vector<QByteArrayView> splitPieces(QByteArrayView text) {
    std::vector<QByteArrayView> pieces;
    qsizetype begin = 0;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!startsCharacter(text[i]))
            continue;
        if (characters == IniDocument::LinePieceLength) {
            pieces.push_back(text.sliced(begin, i - begin));
            begin = i;
            characters = 0;
        }
        ++characters;
    }
    pieces.push_back(text.sliced(begin));
    return pieces;
}

// A file holds UTF-8; a text that is not valid UTF-8 came from an 8-bit program and reads as
// Latin-1, which keeps each of its bytes.
QString decodeText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

QString cutToLimit(const QString& text, int limit) {
    if (text.size() <= limit)
        return text;
    qsizetype length = limit;
    // Never leave half of a surrogate pair behind.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// A section or key name as the UTF-8 bytes a file holds, without surrounding blanks. Names are
// looked up often and are short, so their bytes stay on the stack.
class NameBytes {
public:
    explicit NameBytes(QAnyStringView name) {
        name.visit([this](auto text) { append(text); });
    }
    QByteArrayView view() const {
        return trimmedBlanks(QByteArrayView(m_bytes.constData(), m_bytes.size()));
    }

private:
    void append(QStringView text) {
        QStringEncoder encoder(QStringEncoder::Utf8);
        m_bytes.resize(encoder.requiredSpace(text.size()));
        const char* end = encoder.appendToBuffer(m_bytes.data(), text);
        m_bytes.resize(end - m_bytes.constData());
    }
    void append(QLatin1StringView text) {
        for (char c : text) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 0x80) {
                m_bytes.append(c);
            } else {
                m_bytes.append(static_cast<char>(0xC0 | (code >> 6)));
                m_bytes.append(static_cast<char>(0x80 | (code & 0x3F)));
            }
        }
    }
    template <typename Utf8View> void append(Utf8View text) {
        m_bytes.append(reinterpret_cast<const char*>(text.data()), text.size());
    }

    QVarLengthArray<char, 128> m_bytes;
};

// The piece number of a split key, if the key is one: its base name and whether it is piece 1.
struct PieceKey {
    QByteArrayView base;
    bool first = false;
};

std::optional<PieceKey> pieceKeyOf(QByteArrayView key) {
    // Like every name, the marker is found in any letter case; the last one counts.
    qsizetype marker = key.size() - LineMarker.size();
    while (marker > 0 && !sameName(key.sliced(marker, LineMarker.size()), LineMarker))
        --marker;
    if (marker <= 0)
        return std::nullopt;
    const QByteArrayView number = key.sliced(marker + LineMarker.size());
    if (!isDigits(number))
        return std::nullopt;
    qsizetype firstNonZero = 0;
    while (firstNonZero < number.size() && number[firstNonZero] == '0')
        ++firstNonZero;
    return PieceKey{key.first(marker), number.sliced(firstNonZero) == "1"};
}

} // namespace

QByteArray escapeIniText(const QByteArray& bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    QByteArray escaped;
    escaped.reserve(bytes.size());
    for (char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            escaped.append("\\\\");
            break;
        case '"':
            escaped.append("\\\"");
            break;
        case '\t':
            escaped.append("\\t");
            break;
        case '\n':
            escaped.append("\\n");
            break;
        case '\r':
            escaped.append("\\r");
            break;
        default:
            if (code < 32 || code == 127) {
                escaped.append("\\x");
                escaped.append(hex[code >> 4]);
                escaped.append(hex[code & 0x0F]);
            } else {
                escaped.append(c);
            }
        }
    }
    return escaped;
}

QByteArray unescapeIniText(const QByteArray& escaped) {
    QByteArray text;
    text.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        // A backslash at the very end escapes nothing and stays.
        if (c != '\\' || i + 1 == escaped.size()) {
            text.append(c);
            continue;
        }
        const char next = escaped[++i];
        switch (next) {
        case 'n':
            text.append('\n');
            break;
        case 'r':
            text.append('\r');
            break;
        case 't':
            text.append('\t');
            break;
        case 'x':
            if (i + 2 < escaped.size() && hexDigit(escaped[i + 1]) >= 0 &&
                hexDigit(escaped[i + 2]) >= 0) {
                text.append(
                    static_cast<char>(hexDigit(escaped[i + 1]) * 16 + hexDigit(escaped[i + 2])));
                i += 2;
            } else {
                // Without two hex digits it is an ordinary escaped character.
                text.append('x');
            }
            break;
        default:
            text.append(next);
        }
    }
    return text;
}

std::optional<qint32> parseIniInteger(QByteArrayView text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const qsizetype digitsBegin = i;
    qint64 magnitude = 0;
    constexpr qint64 limit = qint64(1) << 31; // the magnitude of the most negative value
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            return std::nullopt;
        ++i;
    }
    if (i == digitsBegin)
        return std::nullopt;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i != text.size())
        return std::nullopt;
    if (negative)
        return static_cast<qint32>(-magnitude);
    if (magnitude == limit)
        return std::nullopt;
    return static_cast<qint32>(magnitude);
}

// Turns the bytes of a file, fed in chunks, into a document, line by line.
class IniParser {
public:
    // Every line end (CR, LF, their pairs, a zero byte) ends a line; the empty lines that pairs
    // leave between them are ignored like any blank line. A line that lies whole in `bytes` is
    // read where it lies; only one cut by the end of a chunk is kept until its end arrives.
    void feed(QByteArrayView bytes) {
        qsizetype begin = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r' || c == '\n' || c == '\0') {
                endLine(bytes.sliced(begin, i - begin));
                begin = i + 1;
            }
        }
        keep(bytes.sliced(begin));
    }

    IniDocument finish() {
        endLine({});
        m_document.joinSplitValues();
        return std::move(m_document);
    }

private:
    // Only the first LineReadLimit bytes of a line are looked at.
    static QByteArrayView readPart(QByteArrayView line) {
        return line.first(qMin(line.size(), qsizetype(IniDocument::LineReadLimit)));
    }

    void keep(QByteArrayView part) {
        m_line.append(
            part.first(qMin(part.size(), qsizetype(IniDocument::LineReadLimit) - m_line.size())));
    }

    void endLine(QByteArrayView rest) {
        QByteArrayView line = readPart(rest);
        if (!m_line.isEmpty()) {
            keep(rest);
            line = m_line;
        }
        if (m_firstLine && line.startsWith(Utf8ByteOrderMark))
            line = line.sliced(Utf8ByteOrderMark.size());
        m_firstLine = false;
        takeLine(line);
        m_line.clear();
    }

    void takeLine(QByteArrayView line) {
        line = trimmedBlanks(line);
        if (line.isEmpty() || line.front() == ';')
            return;
        if (line.front() == '[') {
            takeSection(line);
            return;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || m_document.m_sections.empty())
            return;
        const QByteArrayView key = trimmedBlanks(line.first(equals));
        QByteArrayView value = trimmedBlanks(line.sliced(equals + 1));
        if (key.isEmpty() || value.isEmpty())
            return;
        const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (quoted)
            value = value.sliced(1, value.size() - 2);
        m_document.m_sections.back().entries.push_back(
            {key.toByteArray(), value.toByteArray(), quoted});
    }

    void takeSection(QByteArrayView line) {
        const qsizetype close = line.lastIndexOf(']');
        if (close < 0 || !trimmedBlanks(line.sliced(close + 1)).isEmpty())
            return;
        const QByteArrayView name = trimmedBlanks(line.sliced(1, close - 1));
        if (name.isEmpty())
            return;
        m_document.m_sections.push_back({name.toByteArray(), {}});
    }

    IniDocument m_document;
    QByteArray m_line;
    bool m_firstLine = true;
};

void IniDocument::put(QAnyStringView section, QAnyStringView key, QByteArray value, bool quoted) {
    const NameBytes sectionBytes(section);
    const NameBytes keyBytes(key);
    const QByteArrayView sectionName = sectionBytes.view();
    const QByteArrayView keyName = keyBytes.view();
    Section* target = nullptr;
    for (Section& candidate : m_sections)
        if (sameName(candidate.name, sectionName)) {
            target = &candidate;
            break;
        }
    if (!target) {
        m_sections.push_back({sectionName.toByteArray(), {}});
        target = &m_sections.back();
    }
    for (Entry& entry : target->entries)
        if (sameName(entry.key, keyName)) {
            entry.value = std::move(value);
            entry.quoted = quoted;
            return;
        }
    target->entries.push_back({keyName.toByteArray(), std::move(value), quoted});
}

void IniDocument::putInteger(QAnyStringView section, QAnyStringView key, qint32 value) {
    put(section, key, QByteArray::number(value), false);
}

void IniDocument::putText(QAnyStringView section, QAnyStringView key, const QString& text) {
    put(section, key, escapeIniText(text.toUtf8()), true);
}

QByteArray IniDocument::toBytes() const {
    QByteArray out;
    const auto line = [&out](QByteArrayView key, QByteArrayView value, bool quoted) {
        out.append(key).append(" = ");
        if (quoted)
            out.append('"').append(value).append('"');
        else
            out.append(value);
        out.append("\r\n");
    };
    for (const Section& section : m_sections) {
        out.append('[').append(section.name).append("]\r\n");
        for (const Entry& entry : section.entries) {
            if (!entry.quoted || characterCount(entry.value) <= LinePieceLength) {
                line(entry.key, entry.value, entry.quoted);
                continue;
            }
            int number = 0;
            for (QByteArrayView piece : splitPieces(entry.value)) {
                const QByteArray pieceKey = entry.key + LineMarker.toByteArray() +
                                            QByteArray::number(++number).rightJustified(4, '0');
                line(pieceKey, piece, true);
            }
        }
        out.append("\r\n");
    }
    return out;
}

station::Done IniDocument::writeToFile(const QString& path) const {
    // An existing file must be one we may change: a file made read-only stays as it is.
    if (QFileInfo::exists(path)) {
        QFile target(path);
        if (!target.open(QIODevice::ReadWrite))
            return station::Failure{station::Failure::Code::CannotWrite, path,
                                    target.errorString()};
    }
    return station::replaceFileWhole(path, toBytes());
}

IniDocument IniDocument::parse(QByteArrayView bytes) {
    IniParser parser;
    parser.feed(bytes);
    return parser.finish();
}

IniDocument::ReadResult IniDocument::readFromFile(const QString& path) {
    ReadResult result;
    const QFileInfo info(path);
    if (!info.exists())
        return result;
    result.status = ReadStatus::Unreadable;
    // Only a plain file: a directory, a pipe or a device could never end or never answer.
    if (!info.isFile()) {
        result.failure = {station::Failure::Code::CannotRead, path,
                          QStringLiteral("It is not a file.")};
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = {station::Failure::Code::CannotRead, path, file.errorString()};
        return result;
    }
    IniParser parser;
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const qint64 count = file.read(chunk.data(), chunk.size());
        if (count < 0) {
            result.failure = {station::Failure::Code::CannotRead, path, file.errorString()};
            return result;
        }
        if (count == 0)
            break;
        parser.feed(QByteArrayView(chunk.data(), count));
    }
    result.document = parser.finish();
    result.status = ReadStatus::Read;
    return result;
}

void IniDocument::joinSplitValues() {
    for (Section& section : m_sections) {
        std::vector<Entry> joined;
        joined.reserve(section.entries.size());
        for (std::size_t i = 0; i < section.entries.size(); ++i) {
            const Entry& entry = section.entries[i];
            const auto piece = pieceKeyOf(entry.key);
            if (!piece || !piece->first) {
                joined.push_back(entry);
                continue;
            }
            Entry whole{piece->base.toByteArray(), entry.value, true};
            while (i + 1 < section.entries.size()) {
                const Entry& next = section.entries[i + 1];
                const auto nextPiece = pieceKeyOf(next.key);
                if (!nextPiece || nextPiece->first || !sameName(nextPiece->base, whole.key))
                    break;
                whole.value.append(next.value);
                ++i;
            }
            joined.push_back(std::move(whole));
        }
        section.entries = std::move(joined);
    }
}

const IniDocument::Entry* IniDocument::find(QAnyStringView section, QAnyStringView key) const {
    const NameBytes sectionBytes(section);
    const NameBytes keyBytes(key);
    const QByteArrayView sectionName = sectionBytes.view();
    const QByteArrayView keyName = keyBytes.view();
    for (const Section& candidate : m_sections) {
        if (!sameName(candidate.name, sectionName))
            continue;
        // Only the first section of a name counts.
        for (const Entry& entry : candidate.entries)
            if (sameName(entry.key, keyName))
                return &entry;
        return nullptr;
    }
    return nullptr;
}

IniValue<qint32> IniDocument::getInteger(QAnyStringView section, QAnyStringView key) const {
    const Entry* entry = find(section, key);
    if (!entry)
        return {};
    const auto value = parseIniInteger(entry->value);
    if (!value)
        return {IniOutcome::Unreadable, 0};
    return {IniOutcome::Found, *value};
}

IniValue<QString> IniDocument::getText(QAnyStringView section, QAnyStringView key,
                                       int limit) const {
    const Entry* entry = find(section, key);
    if (!entry)
        return {};
    // Most texts hold no escape at all.
    const QByteArray text =
        entry->value.contains('\\') ? unescapeIniText(entry->value) : entry->value;
    return {IniOutcome::Found, cutToLimit(decodeText(text), limit)};
}

qint32 IniDocument::integerOr(QAnyStringView section, QAnyStringView key, qint32 fallback) const {
    const auto value = getInteger(section, key);
    return value.found() ? value.value : fallback;
}

QString IniDocument::textOr(QAnyStringView section, QAnyStringView key, const QString& fallback,
                            int limit) const {
    const auto value = getText(section, key, limit);
    return value.found() ? value.value : fallback;
}

} // namespace configuration
