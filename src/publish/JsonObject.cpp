#include "publish/JsonObject.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace publish {

void appendJsonString(QByteArray& out, QStringView text) {
    static constexpr char Hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (byte < 0x20) {
            out.append("\\u00").append(Hex[byte >> 4]).append(Hex[byte & 0xf]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

JsonObject& JsonObject::member(QByteArrayView name) {
    m_text.append(m_empty ? "\"" : ",\"").append(name).append("\":");
    m_empty = false;
    return *this;
}

JsonObject& JsonObject::text(QByteArrayView name, QStringView value) {
    appendJsonString(member(name).m_text, value);
    return *this;
}

JsonObject& JsonObject::integer(QByteArrayView name, qint64 value) {
    // Straight into the text: a measurement's message holds twenty numbers.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    member(name).m_text.append(digits, end - digits);
    return *this;
}

JsonObject& JsonObject::boolean(QByteArrayView name, bool value) {
    member(name).m_text.append(value ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::number(QByteArrayView name, std::optional<double> value) {
    member(name).m_text.append(value && std::isfinite(*value)
                                   ? QByteArray::number(*value, 'g', QLocale::FloatingPointShortest)
                                   : QByteArrayLiteral("null"));
    return *this;
}

JsonObject& JsonObject::object(QByteArrayView name, const JsonObject& value) {
    member(name).m_text.append(value.bytes());
    return *this;
}

} // namespace publish
