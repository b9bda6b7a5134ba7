/*
 * Builds the text of a JSON object in one growing byte buffer. The writing methods first go
 * through member(), which puts the comma, the quoted name and the colon, and then add the value
 * right behind it. m_size marks the end of the text and m_empty whether the next member goes
 * without a comma; nested objects share both, so beginObject() and endObject() must pair up before
 * bytes() copies the text out.
 */
#include "publish/JsonObject.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace publish {

JsonObject::JsonObject() : m_buffer(TypicalSize, Qt::Uninitialized) {
    append("{");
}

// The returned pointer holds only until the next extend(), which may move the buffer. Growth at
// least doubles it: 512 bytes become 1024 for a few more, or 2000 when the text needs 2000.
char* JsonObject::extend(qsizetype count) {
    if (m_size + count > m_buffer.size())
        m_buffer.resize(std::max(2 * m_buffer.size(), m_size + count));
    char* at = m_buffer.data() + m_size;
    m_size += count;
    return at;
}

void JsonObject::append(QByteArrayView bytes) {
    std::memcpy(extend(bytes.size()), bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// Reserves the worst case, then sets m_size back to what was written: for a"b that is 20 bytes
// reserved and 6 kept.
template <typename Unit> void JsonObject::appendEscaped(const Unit* begin, const Unit* end) {
    static constexpr char Hex[] = "0123456789abcdef";
    // At most six bytes a unit ("\u001f"), and the quotes.
    char* at = extend(6 * (end - begin) + 2);
    *at++ = '"';
    for (const Unit* unit = begin; unit != end; ++unit) {
        // Units are ASCII or UTF-8 bytes, so the cast loses nothing, and bytes from 0x80 up are
        // not mistaken for control characters.
        const auto c = static_cast<unsigned char>(*unit);
        if (c == '"' || c == '\\') {
            *at++ = '\\';
            *at++ = static_cast<char>(c);
        } else if (c == '\n') {
            *at++ = '\\';
            *at++ = 'n';
        } else if (c == '\r') {
            *at++ = '\\';
            *at++ = 'r';
        } else if (c == '\t') {
            *at++ = '\\';
            *at++ = 't';
        } else if (c < 0x20) {
            std::memcpy(at, "\\u00", 4);
            at[4] = Hex[c >> 4];
            at[5] = Hex[c & 0xf];
            at += 6;
        } else {
            *at++ = static_cast<char>(c);
        }
    }
    *at++ = '"';
    m_size = at - m_buffer.data();
}

// The 4 extra bytes are comma, two quotes and colon. The first member gives the comma's byte back,
// so the value still follows the colon directly.
JsonObject& JsonObject::member(QByteArrayView name) {
    char* at = extend(name.size() + 4);
    if (!m_empty)
        *at++ = ',';
    else
        --m_size; // no comma before the first member
    *at++ = '"';
    std::memcpy(at, name.data(), static_cast<std::size_t>(name.size()));
    at += name.size();
    *at++ = '"';
    *at = ':';
    m_empty = false;
    return *this;
}

JsonObject& JsonObject::text(QByteArrayView name, QStringView value) {
    member(name);
    const char16_t* units = value.utf16();
    const bool ascii =
        std::all_of(units, units + value.size(), [](char16_t u) { return u < 0x80; });
    if (ascii) {
        appendEscaped(units, units + value.size());
    } else {
        const QByteArray utf8 = value.toUtf8();
        appendEscaped(utf8.constData(), utf8.constData() + utf8.size());
    }
    return *this;
}

JsonObject& JsonObject::plainText(QByteArrayView name, QByteArrayView value) {
    member(name);
    char* at = extend(value.size() + 2);
    *at++ = '"';
    std::memcpy(at, value.data(), static_cast<std::size_t>(value.size()));
    at[value.size()] = '"';
    return *this;
}

JsonObject& JsonObject::integer(QByteArrayView name, qint64 value) {
    member(name);
    constexpr qsizetype MostDigits = 20; // "-9223372036854775808"
    char* at = extend(MostDigits);
    // Cuts the reserved 20 bytes down to the digits written: 42 keeps two.
    m_size = std::to_chars(at, at + MostDigits, value).ptr - m_buffer.data();
    return *this;
}

JsonObject& JsonObject::boolean(QByteArrayView name, bool value) {
    member(name).append(value ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::number(QByteArrayView name, std::optional<double> value) {
    // JSON has no form for NaN or infinity, so they become null like a missing value.
    member(name).append(value && std::isfinite(*value)
                            ? QByteArray::number(*value, 'g', QLocale::FloatingPointShortest)
                            : QByteArrayLiteral("null"));
    return *this;
}

JsonObject& JsonObject::object(QByteArrayView name, const JsonObject& value) {
    member(name).append(value.bytes());
    return *this;
}

JsonObject& JsonObject::beginObject(QByteArrayView name) {
    member(name).append("{");
    ++m_depth;
    m_empty = true;
    return *this;
}

JsonObject& JsonObject::endObject() {
    Q_ASSERT(m_depth > 0);
    append("}");
    --m_depth;
    // The closed object is itself a member of the outer one, so a comma is due next even if it was
    // empty inside.
    m_empty = false;
    return *this;
}

QByteArray JsonObject::bytes() const {
    Q_ASSERT(m_depth == 0);
    // The closing brace goes only into the copy, so members can still be added afterwards.
    QByteArray text(m_size + 1, Qt::Uninitialized);
    std::memcpy(text.data(), m_buffer.constData(), static_cast<std::size_t>(m_size));
    text[m_size] = '}';
    return text;
}

} // namespace publish
