#include "publish/PublishMessages.h"

#include "publish/JsonObject.h"

#include <cstdio>

namespace publish {

const std::array<const char*, MeasurementValueCount> MeasurementValueNames = {
    "Red",       "Green",    "Blue", "X s",   "Y i",     "INT M",   "Color",  "Raw Red",
    "Raw Green", "Raw Blue", "Temp", "Group", "Trigger", "Delta C", "Free 1", "Free 2"};

namespace {

QByteArrayView valueName(int index) {
    return MeasurementValueNames.at(index);
}

// {"1":"…","2":"…"}: numbered texts, in ascending order of their numbers.
JsonObject numberedTexts(const QMap<int, QString>& texts) {
    JsonObject object;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        object.text(QByteArray::number(it.key()), it.value());
    return object;
}

} // namespace

QByteArray statusOnlinePayload() {
    return QByteArrayLiteral("online");
}

QByteArray statusOfflinePayload() {
    return QByteArrayLiteral("offline");
}

QByteArray measurementPayload(const MeasurementMessage& message) {
    JsonObject values;
    for (int i = 0; i < MeasurementValueCount; ++i)
        values.integer(valueName(i), message.values.at(i));
    return JsonObject()
        .text("time", isoTimeUtc(message.time))
        .integer("sensor", message.sensor)
        .text("name", message.name)
        .integer("record", message.record)
        .integer("tolerance", message.tolerance)
        .boolean("outOfTolerance", message.outOfTolerance)
        .object("values", values)
        .object("set", JsonObject()
                           .integer(valueName(ValueXs), message.setXs)
                           .integer(valueName(ValueYi), message.setYi)
                           .integer(valueName(ValueIntM), message.setIntM))
        .bytes();
}

QByteArray sensorStatePayload(const SensorStateMessage& message) {
    return JsonObject()
        .text("state", sensorLinkStateText(message.state))
        .text("identification", message.identification)
        .text("link", message.link)
        .bytes();
}

QByteArray runPayload(const RunMessage& message) {
    return JsonObject()
        .text("state", runStateText(message.state))
        .integer("mode", message.mode)
        .integer("interval", message.intervalSeconds)
        .object("parameters", numberedTexts(message.parameters))
        .object("files", numberedTexts(message.files))
        .bytes();
}

QString isoTimeUtc(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    if (!utc.isValid() || date.year() < 0 || date.year() > 9999)
        return utc.toString(Qt::ISODateWithMs);
    // Formatted by hand: QDateTime's own formatting costs more, once per measurement.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(),
                  date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                  clock.msec());
    return QString::fromLatin1(text);
}

QString sensorLinkStateText(SensorLinkState state) {
    static constexpr std::array<const char*, 5> Texts = {
        "connecting", "connected", "connection failure", "disconnected", "idle"};
    return QString::fromLatin1(Texts.at(static_cast<std::size_t>(state)));
}

QString runStateText(RunState state) {
    static constexpr std::array<const char*, 3> Texts = {"running", "paused", "stopped"};
    return QString::fromLatin1(Texts.at(static_cast<std::size_t>(state)));
}

} // namespace publish
