#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <optional>

namespace publish {

// Writes one compact JSON object, member by member in the order given, so that every message
// has one exact, testable form: JsonObject().text("state", s).integer("mode", 1).bytes().
// Member names are plain ASCII without quotes or backslashes and are written as they are; text
// values are escaped. A measurement's message is written once per measurement, so the text grows
// in one buffer without a check per character, and nested objects are written in place.
class JsonObject {
public:
    JsonObject();

    JsonObject& text(QByteArrayView name, QStringView value);
    // Text that is plain ASCII without quotes, backslashes or control characters (a time, a
    // fixed word): written as it is.
    JsonObject& plainText(QByteArrayView name, QByteArrayView value);
    JsonObject& integer(QByteArrayView name, qint64 value);
    JsonObject& boolean(QByteArrayView name, bool value);
    // A finite number in its shortest exact form, else null.
    JsonObject& number(QByteArrayView name, std::optional<double> value);
    JsonObject& object(QByteArrayView name, const JsonObject& value);
    // The members up to the matching endObject() form the object `name` of this one.
    JsonObject& beginObject(QByteArrayView name);
    JsonObject& endObject();

    // The object's text, closed.
    QByteArray bytes() const;

private:
    static constexpr qsizetype TypicalSize = 512; // a measurement's message fits

    JsonObject& member(QByteArrayView name);
    // Room for `count` more bytes at the end of the text, which now counts them.
    char* extend(qsizetype count);
    void append(QByteArrayView bytes);
    template <typename Unit> void appendEscaped(const Unit* begin, const Unit* end);

    QByteArray m_buffer; // the text is its first m_size bytes
    qsizetype m_size = 0;
    int m_depth = 0; // objects begun and not yet ended
    bool m_empty = true;
};

} // namespace publish
