#include "history/RunEntry.h"

#include <QStringList>

namespace history {

namespace {

constexpr std::array<std::pair<RunEnd, const char*>, 7> EndNames = {{
    {RunEnd::Running, "running"},
    {RunEnd::Stopped, "stopped"},
    {RunEnd::RecordsReached, "records reached"},
    {RunEnd::Closed, "closed"},
    {RunEnd::Signal, "signal"},
    {RunEnd::Crash, "crash"},
    {RunEnd::Unknown, "unknown"},
}};

} // namespace

QString runEndName(RunEnd end) {
    for (const auto& [value, name] : EndNames)
        if (value == end)
            return QString::fromLatin1(name);
    return {};
}

std::optional<RunEnd> runEndOf(const QString& name) {
    for (const auto& [value, text] : EndNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

QString joinedParameters(const std::array<ParameterEntry, station::ProductParameterCount>& p) {
    QStringList values;
    for (const ParameterEntry& parameter : p)
        if (parameter.enabled && !parameter.value.isEmpty())
            values << parameter.value;
    return values.join(u'_');
}

} // namespace history
