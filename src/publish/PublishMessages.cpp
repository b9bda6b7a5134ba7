#include "publish/PublishMessages.h"

#include "publish/JsonObject.h"

#include <cstdio>

namespace publish {

const std::array<const char*, station::DataItemCount> MeasurementValueNames = {
    "Red",       "Green",    "Blue", "X s",   "Y i",     "INT M",   "Color",  "Raw Red",
    "Raw Green", "Raw Blue", "Temp", "Group", "Trigger", "Delta C", "Free 1", "Free 2"};

namespace {

QByteArrayView valueName(station::DataItem item) {
    return MeasurementValueNames.at(static_cast<std::size_t>(item) - 1);
}

// {"1":"…","2":"…"}: numbered texts, in ascending order of their numbers.
JsonObject numberedTexts(const QMap<int, QString>& texts) {
    JsonObject object;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        object.text(QByteArray::number(it.key()), it.value());
    return object;
}

// {"1":0,"2":750}: numbered integers, in ascending order of their numbers.
JsonObject numberedIntegers(const QMap<int, qint64>& values) {
    JsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object.integer(QByteArray::number(it.key()), it.value());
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
    for (std::size_t i = 0; i < message.values.size(); ++i)
        values.integer(MeasurementValueNames.at(i), message.values.at(i));
    return JsonObject()
        .text("time", isoTimeUtc(message.time))
        .integer("sensor", message.sensor)
        .text("name", message.name)
        .integer("record", message.record)
        .integer("tolerance", message.tolerance)
        .boolean("outOfTolerance", message.outOfTolerance)
        .object("values", values)
        .object("set", JsonObject()
                           .integer(valueName(station::DataItem::Xs), message.setXs)
                           .integer(valueName(station::DataItem::Yi), message.setYi)
                           .integer(valueName(station::DataItem::IntM), message.setIntM))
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
        .object("lostRows", numberedIntegers(message.lostRows))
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

QString sensorLinkStateText(station::LinkState state) {
    switch (state) {
    case station::LinkState::Connecting:
        return QStringLiteral("connecting");
    case station::LinkState::Connected:
        return QStringLiteral("connected");
    case station::LinkState::ConnectionFailure:
        return QStringLiteral("connection failure");
    case station::LinkState::Disconnected:
        return QStringLiteral("disconnected");
    case station::LinkState::Idle:
        break;
    }
    return QStringLiteral("idle");
}

QString runStateText(RunState state) {
    static constexpr std::array<const char*, 3> Texts = {"running", "paused", "stopped"};
    return QString::fromLatin1(Texts.at(static_cast<std::size_t>(state)));
}

} // namespace publish
