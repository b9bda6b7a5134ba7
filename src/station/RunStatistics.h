#pragma once

#include "station/ControlRules.h"
#include "station/Measurement.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace station {

// Capability figures and run rules of one sensor over one run, as the usual SPC packages define
// them for individual measurements:
//   n; Delta C mean, minimum, maximum; s = overall standard deviation (divisor n - 1);
//   sigma within = mean moving range of consecutive measurements / 1.128;
//   out of tolerance as the station marks it (Delta C above T or below 0): count and share in %;
//   Cpk = (T - mean) / (3 sigma within), Ppk = (T - mean) / (3 s), against the one upper limit T;
//   the lower 95 % bound of Cpk: Cpk - 1.645 sqrt(1 / (9n) + Cpk^2 / (2 (n - 1)));
//   X s, Y i and INT M: mean and standard deviation (divisor n - 1) of live minus set value;
//   the individuals chart: centre line CL = mean, limits CL +- 3 sigma within, and the moving
//   range chart: mean moving range and its upper limit 3.267 times that, all from the run's
//   first `baselineCount` measurements (until then from all so far, and preliminary);
//   expected PPM: the share of a normal distribution (mean, sigma within) outside 0 to T, and
//   observed PPM: out of tolerance per million measurements.
// Cpk, its bound, Ppk and expected PPM are missing while n < 2, when their deviation is 0 or when
// T is 0, and preliminary while n < the baseline. T is the tolerance of the latest measurement.
//
// The rules (ControlRules.h) chosen in RuleSettings judge each measurement; those that judge
// against the centre line start after the baseline. An alarm is raised once, by the measurement
// with which its condition begins (the k-th out of tolerance in a row, the 6th increase, the 9th
// above the centre line, the first above the limit, ...); it is raised again only after the
// condition has broken and formed anew.
//
// Each measurement costs constant work and the statistics keep no history beyond the rules' own
// counters, so a data-file reader can feed millions of rows through the same code.

// One alarm raised by a run rule, at the measurement that raised it.
struct RunAlarm {
    RunRule rule = RunRule::Streak;
    qint64 takenMs = 0; // milliseconds since the epoch (UTC)
    qint64 record = 0;
    double deltaC = 0;
};

// One measurement as the statistics see it: from a live measurement or a data-file row.
struct RunSample {
    qint64 takenMs = 0;
    qint64 record = 0;
    double deltaC = 0;
    qint32 tolerance = 0;
    bool outOfTolerance = false;
    // Live minus set value of X s, Y i and INT M, where known (a data file may lack them).
    std::optional<double> xsDeviation;
    std::optional<double> yiDeviation;
    std::optional<double> intMDeviation;
};

RunSample runSampleOf(const Measurement& measurement);

// The figures at one moment; std::nullopt where a figure does not exist (yet).
struct RunFigures {
    qint64 count = 0;
    std::optional<double> deltaCMean;
    std::optional<double> deltaCMin;
    std::optional<double> deltaCMax;
    std::optional<double> deltaCSd;
    std::optional<double> deltaCSdWithin;
    std::optional<double> tolerance;
    qint64 outOfTolerance = 0;
    std::optional<double> outOfTolerancePercent;
    std::optional<double> cpk;
    std::optional<double> cpkLower95;
    std::optional<double> ppk;
    std::optional<double> xsDeviationMean;
    std::optional<double> xsDeviationSd;
    std::optional<double> yiDeviationMean;
    std::optional<double> yiDeviationSd;
    std::optional<double> intMDeviationMean;
    std::optional<double> intMDeviationSd;
    qint64 alarms = 0;
    // The charts' lines: from the baseline, or from all measurements so far while preliminary.
    std::optional<double> centreLine;
    std::optional<double> upperControlLimit;
    std::optional<double> lowerControlLimit;
    std::optional<double> movingRangeMean;
    std::optional<double> movingRangeUpperLimit;
    std::optional<double> expectedPpm;
    std::optional<double> observedPpm;
    int baselineCount = DefaultBaselineCount;
    bool preliminary = true; // fewer measurements than the baseline
    // The EWMA after the latest measurement and its limits' half width (with rule ewma only).
    std::optional<double> ewma;
    std::optional<double> ewmaHalfWidth;
};

// The keys of the summary file and of the published statistics, in their order.
enum class SummaryKey {
    Count,
    DeltaCMean,
    DeltaCMin,
    DeltaCMax,
    DeltaCSd,
    DeltaCSdWithin,
    Tolerance,
    OutOfTolerance,
    OutOfTolerancePercent,
    Cpk,
    CpkLower95,
    Ppk,
    XsDeviationMean,
    XsDeviationSd,
    YiDeviationMean,
    YiDeviationSd,
    IntMDeviationMean,
    IntMDeviationSd,
    Alarms,
    CentreLine,
    UpperControlLimit,
    LowerControlLimit,
    MovingRangeMean,
    MovingRangeUpperLimit,
    ExpectedPpm,
    ObservedPpm
};
constexpr int SummaryKeyCount = 26;

// All keys, in order.
const std::array<SummaryKey, SummaryKeyCount>& summaryKeys();
// "count", "deltaCMean", ...
QString summaryKeyName(SummaryKey key);
// The figure in words, as a report prints it: "Mean Delta C", "Cpk (lower 95 % bound)", ...
QString summaryKeyLabel(SummaryKey key);
// Counts (count, outOfTolerance, alarms) are whole numbers; the rest are measures.
bool isCountKey(SummaryKey key);
std::optional<double> summaryValue(const RunFigures& figures, SummaryKey key);
// Rounded to the 4 decimals the summary shows; none for a missing or non-finite value.
std::optional<double> roundedForSummary(std::optional<double> value);
// The value as the summary file writes it: "n/a", a whole number for a count, else 4 decimals
// with a dot.
QString summaryText(const RunFigures& figures, SummaryKey key);
// The same for a value of its own (rounded as the summary file rounds).
QString summaryText(std::optional<double> value, SummaryKey key);
// The whole summary file: one "key<TAB>value" line per key, in order.
QByteArray summaryFileContents(const RunFigures& figures);

// The running figures and rules of one sensor in one run.
class RunStatistics {
public:
    using Alarms = std::vector<RunAlarm>; // empty (and unallocated) for most measurements

    RunStatistics() : RunStatistics(RuleSettings{}) {}
    explicit RunStatistics(const RuleSettings& settings);

    // Forgets everything but the settings: a new run.
    void reset();
    const RuleSettings& settings() const { return m_settings; }
    int alarmStreak() const { return m_settings.alarmStreak; }

    // Takes one measurement in; returns the alarms it raised, in the order of RunRule.
    Alarms add(const RunSample& sample);
    Alarms add(const Measurement& measurement) { return add(runSampleOf(measurement)); }

    RunFigures figures() const;
    qint64 count() const { return m_count; }
    bool hasControlLimits() const { return m_limitsFrozen; }
    // The rules raised by the latest measurement (what add() returned).
    RuleSet lastRaised() const { return m_lastRaised; }
    // The EWMA after the latest measurement and its limits' half width, once the rule ewma has
    // judged one.
    bool ewmaShown() const { return m_rules.hasEwma(); }
    double ewma() const { return m_rules.ewma(); }
    double ewmaHalfWidth() const { return m_rules.ewmaHalfWidth(); }

private:
    // Mean and sum of squared deviations, updated one value at a time (Welford).
    struct Moments {
        qint64 n = 0;
        double mean = 0;
        double m2 = 0;
        void add(double x);
        std::optional<double> meanOrNone() const;
        std::optional<double> sd() const; // divisor n - 1
    };
    void freezeControlLimits();
    double movingRangeMean() const { return m_movingRangeSum / double(m_count - 1); }

    RuleSettings m_settings;
    qint64 m_count = 0;
    Moments m_deltaC;
    double m_min = 0;
    double m_max = 0;
    double m_last = 0;
    double m_movingRangeSum = 0;
    qint32 m_tolerance = 0;
    qint64 m_outOfTolerance = 0;
    std::array<Moments, 3> m_deviations; // X s, Y i, INT M
    qint64 m_alarms = 0;

    RuleDetector m_rules;
    RuleSet m_lastRaised;
    bool m_limitsFrozen = false;
    double m_centre = 0;
    double m_sigmaWithin = 0;
    double m_baselineMovingRange = 0;
};

} // namespace station
