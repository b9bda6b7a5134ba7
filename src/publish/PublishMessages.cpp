#include "publish/PublishMessages.h"

#include "publish/JsonObject.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace publish {

const std::array<const char*, station::DataItemCount> MeasurementValueNames = {
    "Red",       "Green",    "Blue", "X s",   "Y i",     "INT M",   "Color",  "Raw Red",
    "Raw Green", "Raw Blue", "Temp", "Group", "Trigger", "Delta C", "Free 1", "Free 2"};

namespace {

// A time's ISO text, kept where it is made: a measurement's message needs no allocation for it.
class IsoTimeText {
public:
    explicit IsoTimeText(qint64 msSinceEpoch);
    // A time that is not valid is an empty text.
    explicit IsoTimeText(const QDateTime& time) {
        if (time.isValid())
            *this = IsoTimeText(time.toMSecsSinceEpoch());
    }
    QByteArrayView view() const { return {m_text.data(), m_size}; }

private:
    // `count` digits of `value`, zeros in front.
    void digits(qint64 value, int count, char after);

    std::array<char, 40> m_text{};
    qsizetype m_size = 0;
};

IsoTimeText::IsoTimeText(qint64 ms) {
    constexpr qint64 MsPerDay = 24 * 60 * 60 * 1000;
    // 0000-01-01 to 9999-12-31, in days from the epoch; beyond, QDateTime says it its own way.
    constexpr qint64 FirstDay = -719528;
    constexpr qint64 LastDay = 2932896;
    const qint64 day = ms >= 0 ? ms / MsPerDay : (ms - MsPerDay + 1) / MsPerDay;
    if (day < FirstDay || day > LastDay) {
        const QByteArray text =
            QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
        m_size = std::min<qsizetype>(text.size(), m_text.size());
        std::memcpy(m_text.data(), text.constData(), static_cast<std::size_t>(m_size));
        return;
    }
    // Written by hand from the milliseconds: QDateTime's calendar and formatting cost more, once
    // per measurement.
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    const qint64 inDay = ms - day * MsPerDay;
    digits(int(date.year()), 4, '-');
    digits(unsigned(date.month()), 2, '-');
    digits(unsigned(date.day()), 2, 'T');
    digits(inDay / 3600000, 2, ':');
    digits(inDay / 60000 % 60, 2, ':');
    digits(inDay / 1000 % 60, 2, '.');
    digits(inDay % 1000, 3, 'Z');
}

void IsoTimeText::digits(qint64 value, int count, char after) {
    for (int i = count - 1; i >= 0; --i, value /= 10)
        m_text[std::size_t(m_size + i)] = char('0' + value % 10);
    m_size += count;
    m_text[std::size_t(m_size++)] = after;
}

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
    const station::Measurement& taken = message.taken;
    JsonObject json;
    json.plainText("time", IsoTimeText(taken.takenMs).view())
        .integer("sensor", taken.sensor)
        .text("name", message.name)
        .integer("record", taken.record)
        .integer("tolerance", taken.tolerance)
        .boolean("outOfTolerance", taken.outOfTolerance)
        .beginObject("values");
    for (std::size_t i = 0; i < taken.values.items.size(); ++i)
        json.integer(MeasurementValueNames.at(i), taken.values.items.at(i));
    return json.endObject()
        .beginObject("set")
        .integer(valueName(station::DataItem::Xs), taken.setXs)
        .integer(valueName(station::DataItem::Yi), taken.setYi)
        .integer(valueName(station::DataItem::IntM), taken.setIntM)
        .endObject()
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
        .plainText("time", IsoTimeText(message.time).view())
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
    return QString::fromLatin1(IsoTimeText(time).view());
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
