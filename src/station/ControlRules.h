#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace station {

// The tests a run applies to its individuals chart of Delta C, chosen in the station settings.
//   streak      - out of tolerance k times in a row (k from the station settings, default 3);
//   trend       - 6 increases in a row (7 measurements, each above the one before);
//   shift       - 9 in a row above the centre line;
//   beyondLimit - one above the upper control limit;
//   nelson1     - one more than 3 sigma within from the centre line;
//   nelson2     - 9 in a row on the same side of the centre line;
//   nelson3     - 6 in a row steadily increasing or steadily decreasing;
//   nelson4     - 14 in a row alternating up and down;
//   nelson5     - 2 of 3 in a row more than 2 sigma from the centre line, on the same side;
//   nelson6     - 4 of 5 in a row more than 1 sigma from the centre line, on the same side;
//   nelson7     - 15 in a row within 1 sigma of the centre line;
//   nelson8     - 8 in a row more than 1 sigma from the centre line, on either side;
//   ewma        - the exponentially weighted moving average beyond its limits.
// An equal value breaks a run of increases or decreases; a value on the centre line belongs to
// neither side.
enum class RunRule {
    Streak,
    Trend,
    Shift,
    BeyondLimit,
    Nelson1,
    Nelson2,
    Nelson3,
    Nelson4,
    Nelson5,
    Nelson6,
    Nelson7,
    Nelson8,
    Ewma
};
constexpr int RunRuleCount = 13;

// "streak", "trend", ..., "nelson1", ..., "ewma": the names in settings, alarms, files and
// messages.
QString runRuleName(RunRule rule);
std::optional<RunRule> runRuleOfName(const QString& name);
// What a rule looks for, in a few words: "9 in a row on one side of the centre line".
QString runRuleDescription(RunRule rule);
// Whether a rule judges against the centre line, and so only after the baseline.
bool needsCentreLine(RunRule rule);

// A set of rules, one bit each.
class RuleSet {
public:
    constexpr RuleSet() = default;
    constexpr RuleSet(std::initializer_list<RunRule> rules) {
        for (RunRule rule : rules)
            m_bits |= bit(rule);
    }
    static constexpr RuleSet fromBits(quint32 bits) {
        RuleSet set;
        set.m_bits = bits & ((1u << RunRuleCount) - 1);
        return set;
    }
    static constexpr RuleSet all() { return fromBits(~0u); }
    constexpr bool contains(RunRule rule) const { return (m_bits & bit(rule)) != 0; }
    constexpr void insert(RunRule rule) { m_bits |= bit(rule); }
    constexpr quint32 bits() const { return m_bits; }
    constexpr bool operator==(const RuleSet&) const = default;

    static constexpr quint32 bit(RunRule rule) { return 1u << static_cast<int>(rule); }

private:
    quint32 m_bits = 0;
};

constexpr RuleSet DefaultRules{RunRule::Streak, RunRule::Trend, RunRule::Shift,
                               RunRule::BeyondLimit};
// The names of a set, comma separated in the order of RunRule: "streak,trend,...".
QString ruleListText(RuleSet rules);
// Reads a comma list of rule names (spaces and case around names ignored). Unknown names are
// added to `unknown` and left out.
RuleSet parseRuleList(const QString& text, QStringList* unknown);

constexpr int DefaultAlarmStreak = 3;
constexpr int DefaultBaselineCount = 25;
constexpr int MinBaselineCount = 2; // a moving range needs two
constexpr double DefaultEwmaLambda = 0.2;
constexpr double DefaultEwmaL = 3.0;

// How a run judges its process: which rules, and their parameters.
struct RuleSettings {
    int alarmStreak = DefaultAlarmStreak;
    int baselineCount = DefaultBaselineCount; // centre line and limits from this many first
    RuleSet rules = DefaultRules;
    double ewmaLambda = DefaultEwmaLambda; // weight of the newest measurement, in (0, 1]
    double ewmaL = DefaultEwmaL;           // sigmas of the EWMA limits, above 0
    bool operator==(const RuleSettings&) const = default;
};

constexpr double MovingRangeD2 = 1.128; // d2 of a moving range of two
constexpr double MovingRangeD4 = 3.267; // D4 of a moving range of two: its upper limit / mean
constexpr double ControlLimitSigmas = 3.0;

// Half the width of the EWMA limits at the i-th measurement after the baseline (i from 1):
// L sigma sqrt(lambda / (2 - lambda) (1 - (1 - lambda)^(2i))). `decay` is (1 - lambda)^(2i).
double ewmaHalfWidth(double sigma, double lambda, double l, double decay);

// The share of a normal distribution (mean, sd) below `low` and above `high`.
double normalShareOutside(double mean, double sd, double low, double high);

// The counters the rules read, brought up to date once per measurement: constant work, and no
// history beyond the longest window (5 measurements, as bits).
class RuleDetector {
public:
    // The centre line and sigma within the rules that need them judge against, from now on.
    void setCentre(double centre, double sigmaWithin);
    // Takes one measurement; returns the rules of `enabled` whose condition begins with it.
    RuleSet add(double x, bool outOfTolerance, const RuleSettings& settings);

    // The EWMA and its limit's half width after the latest measurement, once there is one.
    bool hasEwma() const { return m_ewmaCount > 0; }
    double ewma() const { return m_ewma; }
    double ewmaHalfWidth() const { return m_ewmaHalfWidth; }

    // What the rules' predicates read.
    struct Counters {
        int outOfToleranceRun = 0;
        int stepRun = 0;        // + increases in a row, - decreases in a row, 0 after an equal
        int alternatingRun = 0; // steps in a row, each the other way than the one before
        int sideRun = 0;        // + in a row above the centre line, - below
        int withinOneRun = 0;   // in a row within 1 sigma
        int beyondOneRun = 0;   // in a row beyond 1 sigma, either side
        // The latest measurements, newest in bit 0: beyond 2 sigma above / below, beyond 1 sigma
        // above / below.
        quint32 aboveTwo = 0;
        quint32 belowTwo = 0;
        quint32 aboveOne = 0;
        quint32 belowOne = 0;
        bool beyondThree = false;
        bool aboveUpperLimit = false;
        bool ewmaBeyond = false;
        int alarmStreak = DefaultAlarmStreak;
    };
    const Counters& counters() const { return m_counters; }

private:
    Counters m_counters;
    quint32 m_holding = 0; // the rules whose condition holds now
    bool m_hasLast = false;
    double m_last = 0;
    int m_lastStep = 0;
    bool m_hasCentre = false;
    double m_centre = 0;
    double m_sigma = 0;
    qint64 m_ewmaCount = 0;
    double m_ewma = 0;
    double m_ewmaDecay = 1; // (1 - lambda)^(2i)
    double m_ewmaHalfWidth = 0;
};

} // namespace station
