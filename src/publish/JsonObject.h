#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <optional>

namespace publish {

// Writes one compact JSON object, member by member in the order given, so that every message
// has one exact, testable form: JsonObject().text("state", s).integer("mode", 1).bytes().
// Member names are plain ASCII without quotes or backslashes and are written as they are; text
// values are escaped.
class JsonObject {
public:
    JsonObject() { m_text.reserve(TypicalSize); }

    JsonObject& text(QByteArrayView name, QStringView value);
    JsonObject& integer(QByteArrayView name, qint64 value);
    JsonObject& boolean(QByteArrayView name, bool value);
    // A finite number in its shortest exact form, else null.
    JsonObject& number(QByteArrayView name, std::optional<double> value);
    JsonObject& object(QByteArrayView name, const JsonObject& value);
    // The object's text, closed.
    QByteArray bytes() const { return m_text + '}'; }

private:
    static constexpr qsizetype TypicalSize = 512; // a measurement's message fits
    JsonObject& member(QByteArrayView name);

    QByteArray m_text = QByteArrayLiteral("{");
    bool m_empty = true;
};

// Appends text as a JSON string in UTF-8, quoted and escaped.
void appendJsonString(QByteArray& out, QStringView text);

} // namespace publish
