#pragma once

#include <QByteArray>
#include <QStringView>

namespace publish {

// Writes one compact JSON object, member by member in the order given, so that every message
// has one exact, testable form: JsonObject().text(u"state", s).integer(u"mode", 1).bytes().
class JsonObject {
public:
    JsonObject& text(QStringView name, QStringView value);
    JsonObject& integer(QStringView name, qint64 value);
    JsonObject& boolean(QStringView name, bool value);
    JsonObject& object(QStringView name, const JsonObject& value);
    // The object's text, closed.
    QByteArray bytes() const { return m_text + '}'; }

private:
    JsonObject& member(QStringView name);

    QByteArray m_text = QByteArrayLiteral("{");
    bool m_empty = true;
};

// Appends text as a JSON string in UTF-8, quoted and escaped.
void appendJsonString(QByteArray& out, QStringView text);

} // namespace publish
