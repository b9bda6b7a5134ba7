#include "publish/PublishMessages.h"

#include "publish/JsonObject.h"

#include <chrono>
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

QByteArray statisticsPayload(const station::RunFigures& figures) {
    JsonObject object;
    for (station::SummaryKey key : station::summaryKeys()) {
        const QByteArray name = station::summaryKeyName(key).toLatin1();
        const std::optional<double> value = station::summaryValue(figures, key);
        if (station::isCountKey(key) && value)
            object.integer(name, qint64(*value));
        else
            object.number(name, station::roundedForSummary(value));
    }
    return object.bytes();
}

QByteArray alarmPayload(const AlarmMessage& message) {
    return JsonObject()
        .text("time", isoTimeUtc(message.time))
        .integer("sensor", message.sensor)
        .integer("record", message.record)
        .text("rule", station::runRuleName(message.rule))
        .number("deltaC", message.deltaC)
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
    const qint64 ms = time.toMSecsSinceEpoch();
    constexpr qint64 MsPerDay = 24 * 60 * 60 * 1000;
    // 0000-01-01 to 9999-12-31, in days from the epoch; beyond, QDateTime says it its own way.
    constexpr qint64 FirstDay = -719528;
    constexpr qint64 LastDay = 2932896;
    const qint64 day = ms >= 0 ? ms / MsPerDay : (ms - MsPerDay + 1) / MsPerDay;
    if (!time.isValid() || day < FirstDay || day > LastDay)
        return time.toUTC().toString(Qt::ISODateWithMs);
    // Formatted by hand from the milliseconds: QDateTime's calendar and formatting cost more, once
    // per measurement.
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    const qint64 inDay = ms - day * MsPerDay;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(inDay / 3600000),
                  int(inDay / 60000 % 60), int(inDay / 1000 % 60), int(inDay % 1000));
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
