#include "station/RunStatistics.h"

#include <algorithm>
#include <cmath>

namespace station {

namespace {

struct KeyInfo {
    SummaryKey key;
    const char* name;
    const char* label; // in words, for a person
    bool count;
};

constexpr std::array<KeyInfo, SummaryKeyCount> keyTable{{
    {SummaryKey::Count, "count", "Measurements", true},
    {SummaryKey::DeltaCMean, "deltaCMean", "Mean Delta C", false},
    {SummaryKey::DeltaCMin, "deltaCMin", "Minimum Delta C", false},
    {SummaryKey::DeltaCMax, "deltaCMax", "Maximum Delta C", false},
    {SummaryKey::DeltaCSd, "deltaCSd", "Standard deviation (overall)", false},
    {SummaryKey::DeltaCSdWithin, "deltaCSdWithin", "Standard deviation (within)", false},
    {SummaryKey::Tolerance, "tolerance", "Tolerance T", false},
    {SummaryKey::OutOfTolerance, "outOfTolerance", "Out of tolerance", true},
    {SummaryKey::OutOfTolerancePercent, "outOfTolerancePercent", "Out of tolerance (%)", false},
    {SummaryKey::Cpk, "cpk", "Cpk", false},
    {SummaryKey::CpkLower95, "cpkLower95", "Cpk (lower 95 % bound)", false},
    {SummaryKey::Ppk, "ppk", "Ppk", false},
    {SummaryKey::XsDeviationMean, "xsDeviationMean", "X s minus set value: mean", false},
    {SummaryKey::XsDeviationSd, "xsDeviationSd", "X s minus set value: standard deviation", false},
    {SummaryKey::YiDeviationMean, "yiDeviationMean", "Y i minus set value: mean", false},
    {SummaryKey::YiDeviationSd, "yiDeviationSd", "Y i minus set value: standard deviation", false},
    {SummaryKey::IntMDeviationMean, "intMDeviationMean", "INT M minus set value: mean", false},
    {SummaryKey::IntMDeviationSd, "intMDeviationSd", "INT M minus set value: standard deviation",
     false},
    {SummaryKey::Alarms, "alarms", "Alarms", true},
    {SummaryKey::CentreLine, "centreLine", "Centre line (CL)", false},
    {SummaryKey::UpperControlLimit, "upperControlLimit", "Upper control limit (UCL)", false},
    {SummaryKey::LowerControlLimit, "lowerControlLimit", "Lower control limit (LCL)", false},
    {SummaryKey::MovingRangeMean, "movingRangeMean", "Mean moving range", false},
    {SummaryKey::MovingRangeUpperLimit, "movingRangeUpperLimit", "Moving range upper limit", false},
    {SummaryKey::ExpectedPpm, "expectedPpm", "Expected PPM out of tolerance", false},
    {SummaryKey::ObservedPpm, "observedPpm", "Observed PPM out of tolerance", false},
}};

const KeyInfo& infoOf(SummaryKey key) {
    return keyTable.at(static_cast<int>(key));
}

constexpr int SummaryDecimals = 4;
constexpr double OneSidedZ95 = 1.645;
constexpr double PerMillion = 1e6;

// (T - mean) / (3 sd), none when it has no meaning.
std::optional<double> capability(double tolerance, double mean, std::optional<double> sd) {
    if (tolerance == 0 || !sd || *sd == 0)
        return std::nullopt;
    return (tolerance - mean) / (ControlLimitSigmas * *sd);
}

std::optional<double> difference(qint16 live, qint16 set) {
    return double(live) - double(set);
}

} // namespace

RunSample runSampleOf(const Measurement& m) {
    return {m.takenMs,
            m.record,
            double(m[DataItem::DeltaC]),
            m.tolerance,
            m.outOfTolerance,
            difference(m[DataItem::Xs], m.setXs),
            difference(m[DataItem::Yi], m.setYi),
            difference(m[DataItem::IntM], m.setIntM)};
}

const std::array<SummaryKey, SummaryKeyCount>& summaryKeys() {
    static const auto keys = [] {
        std::array<SummaryKey, SummaryKeyCount> all{};
        std::transform(keyTable.begin(), keyTable.end(), all.begin(),
                       [](const KeyInfo& info) { return info.key; });
        return all;
    }();
    return keys;
}

QString summaryKeyName(SummaryKey key) {
    return QString::fromLatin1(infoOf(key).name);
}

QString summaryKeyLabel(SummaryKey key) {
    return QString::fromUtf8(infoOf(key).label);
}

bool isCountKey(SummaryKey key) {
    return infoOf(key).count;
}

std::optional<double> summaryValue(const RunFigures& f, SummaryKey key) {
    switch (key) {
    case SummaryKey::Count:
        return double(f.count);
    case SummaryKey::DeltaCMean:
        return f.deltaCMean;
    case SummaryKey::DeltaCMin:
        return f.deltaCMin;
    case SummaryKey::DeltaCMax:
        return f.deltaCMax;
    case SummaryKey::DeltaCSd:
        return f.deltaCSd;
    case SummaryKey::DeltaCSdWithin:
        return f.deltaCSdWithin;
    case SummaryKey::Tolerance:
        return f.tolerance;
    case SummaryKey::OutOfTolerance:
        return double(f.outOfTolerance);
    case SummaryKey::OutOfTolerancePercent:
        return f.outOfTolerancePercent;
    case SummaryKey::Cpk:
        return f.cpk;
    case SummaryKey::CpkLower95:
        return f.cpkLower95;
    case SummaryKey::Ppk:
        return f.ppk;
    case SummaryKey::XsDeviationMean:
        return f.xsDeviationMean;
    case SummaryKey::XsDeviationSd:
        return f.xsDeviationSd;
    case SummaryKey::YiDeviationMean:
        return f.yiDeviationMean;
    case SummaryKey::YiDeviationSd:
        return f.yiDeviationSd;
    case SummaryKey::IntMDeviationMean:
        return f.intMDeviationMean;
    case SummaryKey::IntMDeviationSd:
        return f.intMDeviationSd;
    case SummaryKey::Alarms:
        return double(f.alarms);
    case SummaryKey::CentreLine:
        return f.centreLine;
    case SummaryKey::UpperControlLimit:
        return f.upperControlLimit;
    case SummaryKey::LowerControlLimit:
        return f.lowerControlLimit;
    case SummaryKey::MovingRangeMean:
        return f.movingRangeMean;
    case SummaryKey::MovingRangeUpperLimit:
        return f.movingRangeUpperLimit;
    case SummaryKey::ExpectedPpm:
        return f.expectedPpm;
    case SummaryKey::ObservedPpm:
        return f.observedPpm;
    }
    return std::nullopt;
}

std::optional<double> roundedForSummary(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double scale = std::pow(10.0, SummaryDecimals);
    const double rounded = std::round(*value * scale) / scale;
    return rounded == 0 ? 0.0 : rounded; // no "-0"
}

QString summaryText(std::optional<double> value, SummaryKey key) {
    const std::optional<double> rounded = roundedForSummary(value);
    if (!rounded)
        return QStringLiteral("n/a");
    if (isCountKey(key))
        return QString::number(qint64(*rounded));
    return QString::number(*rounded, 'f', SummaryDecimals); // locale-free: always a dot
}

QString summaryText(const RunFigures& figures, SummaryKey key) {
    return summaryText(summaryValue(figures, key), key);
}

QByteArray summaryFileContents(const RunFigures& figures) {
    QByteArray contents;
    for (SummaryKey key : summaryKeys())
        contents += (summaryKeyName(key) + QLatin1Char('\t') + summaryText(figures, key) +
                     QLatin1Char('\n'))
                        .toUtf8();
    return contents;
}

void RunStatistics::Moments::add(double x) {
    ++n;
    const double delta = x - mean;
    mean += delta / double(n);
    m2 += delta * (x - mean);
}

std::optional<double> RunStatistics::Moments::meanOrNone() const {
    if (n == 0)
        return std::nullopt;
    return mean;
}

std::optional<double> RunStatistics::Moments::sd() const {
    if (n < 2)
        return std::nullopt;
    return std::sqrt(std::max(0.0, m2) / double(n - 1));
}

RunStatistics::RunStatistics(const RuleSettings& settings) : m_settings(settings) {
    m_settings.alarmStreak = std::max(1, m_settings.alarmStreak);
    m_settings.baselineCount = std::max(MinBaselineCount, m_settings.baselineCount);
}

void RunStatistics::reset() {
    *this = RunStatistics(m_settings);
}

RunStatistics::Alarms RunStatistics::add(const RunSample& sample) {
    const double x = sample.deltaC;
    if (m_count == 0) {
        m_min = x;
        m_max = x;
    } else {
        m_min = std::min(m_min, x);
        m_max = std::max(m_max, x);
        m_movingRangeSum += std::abs(x - m_last);
    }
    ++m_count;
    m_last = x;
    m_deltaC.add(x);
    m_tolerance = sample.tolerance;
    if (sample.outOfTolerance)
        ++m_outOfTolerance;
    const std::array<const std::optional<double>*, 3> deviations{
        &sample.xsDeviation, &sample.yiDeviation, &sample.intMDeviation};
    for (std::size_t i = 0; i < deviations.size(); ++i)
        if (*deviations[i])
            m_deviations[i].add(**deviations[i]);

    m_lastRaised = m_rules.add(x, sample.outOfTolerance, m_settings);
    if (!m_limitsFrozen && m_count == m_settings.baselineCount)
        freezeControlLimits();
    Alarms alarms;
    if (m_lastRaised.bits() == 0)
        return alarms;
    for (int r = 0; r < RunRuleCount; ++r) {
        if (m_lastRaised.contains(RunRule(r))) {
            alarms.push_back({RunRule(r), sample.takenMs, sample.record, sample.deltaC});
            ++m_alarms;
        }
    }
    return alarms;
}

void RunStatistics::freezeControlLimits() {
    m_baselineMovingRange = movingRangeMean();
    m_sigmaWithin = m_baselineMovingRange / MovingRangeD2;
    m_centre = m_deltaC.mean;
    m_rules.setCentre(m_centre, m_sigmaWithin);
    m_limitsFrozen = true;
}

RunFigures RunStatistics::figures() const {
    RunFigures f;
    f.count = m_count;
    f.outOfTolerance = m_outOfTolerance;
    f.alarms = m_alarms;
    f.baselineCount = m_settings.baselineCount;
    f.preliminary = m_count < m_settings.baselineCount;
    if (m_count == 0)
        return f;
    f.deltaCMean = m_deltaC.mean;
    f.deltaCMin = m_min;
    f.deltaCMax = m_max;
    f.tolerance = double(m_tolerance);
    f.outOfTolerancePercent = 100.0 * double(m_outOfTolerance) / double(m_count);
    f.deltaCSd = m_deltaC.sd();
    if (m_count >= 2)
        f.deltaCSdWithin = movingRangeMean() / MovingRangeD2;
    f.cpk = capability(m_tolerance, m_deltaC.mean, f.deltaCSdWithin);
    f.ppk = capability(m_tolerance, m_deltaC.mean, f.deltaCSd);
    if (f.cpk) {
        const double n = double(m_count);
        f.cpkLower95 =
            *f.cpk - OneSidedZ95 * std::sqrt(1.0 / (9.0 * n) + *f.cpk * *f.cpk / (2.0 * (n - 1.0)));
    }
    f.xsDeviationMean = m_deviations[0].meanOrNone();
    f.xsDeviationSd = m_deviations[0].sd();
    f.yiDeviationMean = m_deviations[1].meanOrNone();
    f.yiDeviationSd = m_deviations[1].sd();
    f.intMDeviationMean = m_deviations[2].meanOrNone();
    f.intMDeviationSd = m_deviations[2].sd();
    f.observedPpm = PerMillion * double(m_outOfTolerance) / double(m_count);
    if (f.cpk)
        f.expectedPpm =
            PerMillion * normalShareOutside(m_deltaC.mean, *f.deltaCSdWithin, 0, m_tolerance);
    if (m_limitsFrozen) {
        f.centreLine = m_centre;
        f.movingRangeMean = m_baselineMovingRange;
    } else {
        f.centreLine = m_deltaC.mean;
        if (m_count >= 2)
            f.movingRangeMean = movingRangeMean();
    }
    if (f.movingRangeMean) {
        const double sigma = *f.movingRangeMean / MovingRangeD2;
        f.upperControlLimit = *f.centreLine + ControlLimitSigmas * sigma;
        f.lowerControlLimit = *f.centreLine - ControlLimitSigmas * sigma;
        f.movingRangeUpperLimit = MovingRangeD4 * *f.movingRangeMean;
    }
    if (m_rules.hasEwma()) {
        f.ewma = m_rules.ewma();
        f.ewmaHalfWidth = m_rules.ewmaHalfWidth();
    }
    return f;
}

} // namespace station
