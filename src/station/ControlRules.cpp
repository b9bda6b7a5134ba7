#include "station/ControlRules.h"

#include <bit>
#include <cmath>

namespace station {

namespace {

using Counters = RuleDetector::Counters;

constexpr int TrendIncreases = 6;
constexpr int ShiftLength = 9;
constexpr int SameSideLength = 9;
constexpr int SteadySteps = 5;       // six measurements
constexpr int AlternatingSteps = 13; // fourteen measurements
constexpr int WithinOneLength = 15;
constexpr int BeyondOneLength = 8;
constexpr quint32 LastThree = 0b111;
constexpr quint32 LastFive = 0b11111;
constexpr double SteadyDecay = 1e-17; // below a double's precision beside 1

int countOf(quint32 bits, quint32 window) {
    return std::popcount(bits & window);
}

// One rule: its name, what it says in words, whether it needs the centre line, and whether its
// condition holds.
struct RuleInfo {
    RunRule rule;
    const char* name;
    const char* description;
    bool needsCentre;
    bool (*holds)(const Counters&);
};

constexpr std::array<RuleInfo, RunRuleCount> ruleTable{{
    {RunRule::Streak, "streak", "out of tolerance k times in a row", false,
     [](const Counters& c) {
         return c.outOfToleranceRun >= c.alarmStreak;
     }},
    {RunRule::Trend, "trend", "6 increases in a row", false,
     [](const Counters& c) {
         return c.stepRun >= TrendIncreases;
     }},
    {RunRule::Shift, "shift", "9 in a row above the centre line", true,
     [](const Counters& c) {
         return c.sideRun >= ShiftLength;
     }},
    {RunRule::BeyondLimit, "beyondLimit", "above the upper control limit", true,
     [](const Counters& c) {
         return c.aboveUpperLimit;
     }},
    {RunRule::Nelson1, "nelson1", "more than 3 sigma from the centre line", true,
     [](const Counters& c) {
         return c.beyondThree;
     }},
    {RunRule::Nelson2, "nelson2", "9 in a row on one side of the centre line", true,
     [](const Counters& c) {
         return std::abs(c.sideRun) >= SameSideLength;
     }},
    {RunRule::Nelson3, "nelson3", "6 in a row steadily increasing or decreasing", false,
     [](const Counters& c) {
         return std::abs(c.stepRun) >= SteadySteps;
     }},
    {RunRule::Nelson4, "nelson4", "14 in a row alternating up and down", false,
     [](const Counters& c) {
         return c.alternatingRun >= AlternatingSteps;
     }},
    {RunRule::Nelson5, "nelson5", "2 of 3 more than 2 sigma from the centre line, one side", true,
     [](const Counters& c) {
         return countOf(c.aboveTwo, LastThree) >= 2 || countOf(c.belowTwo, LastThree) >= 2;
     }},
    {RunRule::Nelson6, "nelson6", "4 of 5 more than 1 sigma from the centre line, one side", true,
     [](const Counters& c) {
         return countOf(c.aboveOne, LastFive) >= 4 || countOf(c.belowOne, LastFive) >= 4;
     }},
    {RunRule::Nelson7, "nelson7", "15 in a row within 1 sigma of the centre line", true,
     [](const Counters& c) {
         return c.withinOneRun >= WithinOneLength;
     }},
    {RunRule::Nelson8, "nelson8", "8 in a row more than 1 sigma from the centre line", true,
     [](const Counters& c) {
         return c.beyondOneRun >= BeyondOneLength;
     }},
    {RunRule::Ewma, "ewma", "the EWMA beyond its limits", true,
     [](const Counters& c) {
         return c.ewmaBeyond;
     }},
}};

// The table is looked up by a rule's number.
constexpr bool inRuleOrder() {
    for (std::size_t i = 0; i < ruleTable.size(); ++i)
        if (static_cast<std::size_t>(ruleTable[i].rule) != i)
            return false;
    return true;
}
static_assert(inRuleOrder());

const RuleInfo& infoOf(RunRule rule) {
    return ruleTable.at(static_cast<std::size_t>(rule));
}

// The rules that need the centre line, as bits.
constexpr quint32 centreRuleBits() {
    quint32 bits = 0;
    for (const RuleInfo& info : ruleTable)
        if (info.needsCentre)
            bits |= RuleSet::bit(info.rule);
    return bits;
}

int sign(double value) {
    return (value > 0) - (value < 0);
}

// A run that goes on while `holds`, or stops.
int extended(int run, bool holds) {
    return holds ? run + 1 : 0;
}

quint32 shiftedIn(quint32 bits, bool latest) {
    return (bits << 1) | (latest ? 1u : 0u);
}

} // namespace

QString runRuleName(RunRule rule) {
    return QString::fromLatin1(infoOf(rule).name);
}

std::optional<RunRule> runRuleOfName(const QString& name) {
    for (const RuleInfo& info : ruleTable)
        if (name.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0)
            return info.rule;
    return std::nullopt;
}

QString runRuleDescription(RunRule rule) {
    return QString::fromLatin1(infoOf(rule).description);
}

bool needsCentreLine(RunRule rule) {
    return infoOf(rule).needsCentre;
}

QString ruleListText(RuleSet rules) {
    QStringList names;
    for (const RuleInfo& info : ruleTable)
        if (rules.contains(info.rule))
            names << QLatin1String(info.name);
    return names.join(u',');
}

RuleSet parseRuleList(const QString& text, QStringList* unknown) {
    RuleSet rules;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        if (const std::optional<RunRule> rule = runRuleOfName(name))
            rules.insert(*rule);
        else if (unknown)
            *unknown << name;
    }
    return rules;
}

double ewmaHalfWidth(double sigma, double lambda, double l, double decay) {
    return l * sigma * std::sqrt(lambda / (2.0 - lambda) * (1.0 - decay));
}

double normalShareOutside(double mean, double sd, double low, double high) {
    // The tails through erfc keep their precision far from the mean.
    const double below = 0.5 * std::erfc((mean - low) / (sd * M_SQRT2));
    const double above = 0.5 * std::erfc((high - mean) / (sd * M_SQRT2));
    return below + above;
}

void RuleDetector::setCentre(double centre, double sigmaWithin) {
    m_hasCentre = true;
    m_centre = centre;
    m_sigma = sigmaWithin;
    m_ewma = centre;
    m_ewmaCount = 0;
    m_ewmaDecay = 1;
}

RuleSet RuleDetector::add(double x, bool outOfTolerance, const RuleSettings& settings) {
    Counters& c = m_counters;
    c.alarmStreak = settings.alarmStreak;
    c.outOfToleranceRun = extended(c.outOfToleranceRun, outOfTolerance);
    const int step = m_hasLast ? sign(x - m_last) : 0;
    if (step == 0)
        c.stepRun = 0;
    else
        c.stepRun = sign(double(c.stepRun)) == step ? c.stepRun + step : step;
    c.alternatingRun = step == 0 ? 0 : (m_lastStep == -step ? c.alternatingRun + 1 : 1);
    m_lastStep = step;
    m_hasLast = true;
    m_last = x;

    quint32 judged = settings.rules.bits();
    if (m_hasCentre) {
        const double distance = x - m_centre;
        const int side = sign(distance);
        c.sideRun = side == 0 ? 0 : (sign(double(c.sideRun)) == side ? c.sideRun + side : side);
        const double away = std::abs(distance);
        c.withinOneRun = extended(c.withinOneRun, away < m_sigma);
        c.beyondOneRun = extended(c.beyondOneRun, away > m_sigma);
        c.aboveOne = shiftedIn(c.aboveOne, distance > m_sigma);
        c.belowOne = shiftedIn(c.belowOne, -distance > m_sigma);
        c.aboveTwo = shiftedIn(c.aboveTwo, distance > 2 * m_sigma);
        c.belowTwo = shiftedIn(c.belowTwo, -distance > 2 * m_sigma);
        c.beyondThree = away > ControlLimitSigmas * m_sigma;
        c.aboveUpperLimit = distance > ControlLimitSigmas * m_sigma;
        if (settings.rules.contains(RunRule::Ewma)) {
            const double lambda = settings.ewmaLambda;
            ++m_ewmaCount;
            m_ewma = lambda * x + (1 - lambda) * m_ewma;
            // Once the limits have widened to their steady width they stay.
            if (m_ewmaDecay > SteadyDecay) {
                m_ewmaDecay *= (1 - lambda) * (1 - lambda);
                m_ewmaHalfWidth =
                    station::ewmaHalfWidth(m_sigma, lambda, settings.ewmaL, m_ewmaDecay);
            }
            c.ewmaBeyond = std::abs(m_ewma - m_centre) > m_ewmaHalfWidth;
        }
    } else {
        judged &= ~centreRuleBits();
    }

    quint32 holding = 0;
    for (quint32 left = judged; left != 0; left &= left - 1) {
        const int rule = std::countr_zero(left);
        if (ruleTable[std::size_t(rule)].holds(c))
            holding |= 1u << rule;
    }
    // A rule is raised when its condition begins, and again only once it broke and formed anew.
    const quint32 begun = holding & ~m_holding;
    m_holding = holding;
    return RuleSet::fromBits(begun);
}

} // namespace station
