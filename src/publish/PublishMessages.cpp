#include "publish/PublishMessages.h"

#include "publish/JsonObject.h"

namespace publish {

const std::array<const char*, MeasurementValueCount> MeasurementValueNames = {
    "Red",       "Green",    "Blue", "X s",   "Y i",     "INT M",   "Color",  "Raw Red",
    "Raw Green", "Raw Blue", "Temp", "Group", "Trigger", "Delta C", "Free 1", "Free 2"};

namespace {

QString valueName(int index) {
    return QString::fromLatin1(MeasurementValueNames.at(index));
}

// {"1":"…","2":"…"}: numbered texts, in ascending order of their numbers.
JsonObject numberedTexts(const QMap<int, QString>& texts) {
    JsonObject object;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        object.text(QString::number(it.key()), it.value());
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
        .text(u"time", isoTimeUtc(message.time))
        .integer(u"sensor", message.sensor)
        .text(u"name", message.name)
        .integer(u"record", message.record)
        .integer(u"tolerance", message.tolerance)
        .boolean(u"outOfTolerance", message.outOfTolerance)
        .object(u"values", values)
        .object(u"set", JsonObject()
                            .integer(valueName(ValueXs), message.setXs)
                            .integer(valueName(ValueYi), message.setYi)
                            .integer(valueName(ValueIntM), message.setIntM))
        .bytes();
}

QByteArray sensorStatePayload(const SensorStateMessage& message) {
    return JsonObject()
        .text(u"state", sensorLinkStateText(message.state))
        .text(u"identification", message.identification)
        .text(u"link", message.link)
        .bytes();
}

QByteArray runPayload(const RunMessage& message) {
    return JsonObject()
        .text(u"state", runStateText(message.state))
        .integer(u"mode", message.mode)
        .integer(u"interval", message.intervalSeconds)
        .object(u"parameters", numberedTexts(message.parameters))
        .object(u"files", numberedTexts(message.files))
        .bytes();
}

QString isoTimeUtc(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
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
