/*
 * Turns a one-line text description of a simulated sensor into a SensorConfig, and prints the help
 * for that text. The first comma-separated item picks the transport. Each later item is looked up
 * in one table whose rows hold both the function that applies a setting and its help text, so
 * parser and help share one source. Values are written straight into a local config as they are
 * read; the first item that fails discards that config as a whole.
 */
#include "SensorConfig.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <limits>

namespace simulator {
namespace {

// Surrounding blanks are allowed and both limits are inclusive. On failure `*value` keeps what it
// held, so a default survives text that is not a number.
bool toInt(const QString& text, int minimum, int maximum, int* value) {
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    if (!ok || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

// Parses as int first, so that 40000 is refused by the range check instead of wrapping to a
// negative 16-bit value.
bool toWord(const QString& text, qint16* value) {
    int parsed = 0;
    if (!toInt(text, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max(),
               &parsed))
        return false;
    *value = static_cast<qint16>(parsed);
    return true;
}

bool applyTransport(const QString& key, const QString& value, bool hasValue, SensorConfig& config) {
    if (key == u"tcp") {
        int port = 0;
        // A bare "tcp" is refused, and so is "tcp=", because empty text is not a number.
        if (!hasValue || !toInt(value, 0, 65535, &port))
            return false;
        config.transport = SensorConfig::Transport::Tcp;
        config.tcpPort = static_cast<quint16>(port);
        return true;
    }
    if (key == u"pty") {
        config.transport = SensorConfig::Transport::Pty;
        config.ptyLink = hasValue ? value : QString();
        // "pty" alone means no link, but "pty=" is refused: an equals sign must be followed by a
        // path.
        return !hasValue || !value.isEmpty();
    }
    return false;
}

// A setting that follows the transport in a sensor description: its key, what follows "key=" in
// the help (none: a flag that takes no value), its help text and how it is applied. False from
// `apply` means the value is not understood.
struct Setting {
    // Matched exactly, case included.
    const char* key;
    // Also decides the syntax: null refuses "key=value", non-null refuses the bare key.
    const char* argument;
    bool fault; // listed under "Faults:" in the help
    const char* help;
    // May leave `config` half changed when it returns false, since the caller then gives the whole
    // config up.
    bool (*apply)(const QString& value, SensorConfig& config);
};

// In the order of the help text.
const Setting Settings[] = {
    {"baud", "N", false, "pty only: bytes leave at N baud (0 = at once; default 19200)",
     [](const QString& value, SensorConfig& config) {
         return toInt(value, 0, 4000000, &config.baud);
     }},
    {"uart", "N", false, "pty only: a paced line hands bytes over N at a time (default 8)",
     [](const QString& value, SensorConfig& config) {
         return toInt(value, 1, 4096, &config.uartPieceBytes);
     }},
    {"id", "TEXT", false, "identification text, up to 36 characters (no commas)",
     [](const QString& value, SensorConfig& config) {
         config.identification = value;
         // The text is stored before its length is checked; a failing length makes the parser drop
         // the config. The limit equals the length of the frame that carries the text.
         return value.size() <= 36;
     }},
    {"set", "XS/YI/INTM", false, "set values of X s, Y i and INT M (default 320/340/560)",
     [](const QString& value, SensorConfig& config) {
         const QStringList parts = value.split(u'/');
         return parts.size() == 3 && toWord(parts[0], &config.setXs) &&
                toWord(parts[1], &config.setYi) && toWord(parts[2], &config.setIntM);
     }},
    {"page", "I:V", false, "word I (0-14) of parameter page 1 is V (repeatable)",
     [](const QString& value, SensorConfig& config) {
         // "6:16" sets word 6 to 16. The index is checked before `at(index)` is evaluated, so the
         // order of these conditions keeps the access inside the 15 words.
         const QStringList parts = value.split(u':');
         int index = 0;
         return parts.size() == 2 && toInt(parts[0], 0, 14, &index) &&
                toWord(parts[1], &config.page1.at(index));
     }},
    {"tol", "N", false, "Delta C tolerance the drift is scaled to (default 10)",
     [](const QString& value, SensorConfig& config) {
         return toWord(value, &config.tolerance) && config.tolerance > 0;
     }},
    {"rate", "HZ", false, "frames per second while continuous output is on (default 10)",
     [](const QString& value, SensorConfig& config) {
         bool ok = false;
         config.rateHz = value.toDouble(&ok);
         return ok && config.rateHz > 0 && config.rateHz <= 1000;
     }},
    {"seed", "N", false, "seed of the measurement wander (default: the sensor's number)",
     [](const QString& value, SensorConfig& config) {
         bool ok = false;
         config.seed = value.toUInt(&ok);
         return ok;
     }},
    {"flood", nullptr, false,
     "continuous output as fast as the link takes it (a paced pty:\n"
     "frames back to back at the line rate)",
     [](const QString&, SensorConfig& config) {
         config.flood = true;
         return true;
     }},
    {"silent", nullptr, true, "never answers",
     [](const QString&, SensorConfig& config) {
         config.faults.silent = true;
         return true;
     }},
    {"pieces", "A/B/..", true, "sends a reply in pieces of A, B, ... bytes",
     [](const QString& value, SensorConfig& config) {
         // Emptied first, so that a repeated setting replaces the earlier sizes instead of adding
         // to them.
         config.faults.pieces.clear();
         for (const QString& part : value.split(u'/')) {
             int size = 0;
             // The sizes need not add up to a frame: with "10/20" the sender puts the remaining 6
             // of 36 bytes in a last piece. Zero is refused, as such a piece would carry nothing.
             if (!toInt(part, 1, 36, &size))
                 return false;
             config.faults.pieces << size;
         }
         return true;
     }},
    {"gap", "MS", true, "pause between pieces (default 50)",
     [](const QString& value, SensorConfig& config) {
         return toInt(value, 0, 600000, &config.faults.pieceGapMs);
     }},
    {"delay", "MS", true, "pause before every reply",
     [](const QString& value, SensorConfig& config) {
         return toInt(value, 0, 600000, &config.faults.delayMs);
     }},
    {"badheader", nullptr, true, "table replies carry the header 0x00AB",
     [](const QString&, SensorConfig& config) {
         config.faults.wrongHeader = true;
         return true;
     }},
    {"extra", "N", true, "N garbage bytes follow every reply",
     [](const QString& value, SensorConfig& config) {
         return toInt(value, 0, 4096, &config.faults.extraBytes);
     }},
    {"drop", "N[/MS]", true,
     "goes away after N frames of a connection (0: only on SIGUSR1) and\n"
     "is back after MS (default 0): TCP closes the connection and stops\n"
     "listening meanwhile; a pty closes its terminal and opens a new one\n"
     "behind the same link",
     [](const QString& value, SensorConfig& config) {
         const QStringList parts = value.split(u'/');
         Faults& faults = config.faults;
         // Without "/MS" the time away is zero, even if an earlier "drop" in the same description
         // had set one. split() returns at least one part, so `parts[0]` exists even for empty
         // text.
         faults.dropDownMs = 0;
         return parts.size() <= 2 &&
                toInt(parts[0], 0, std::numeric_limits<int>::max(), &faults.dropAfterFrames) &&
                (parts.size() < 2 || toInt(parts[1], 0, 3600000, &faults.dropDownMs));
     }},
    {"break", "N", true, "every N-th streamed frame loses bytes on the line",
     [](const QString& value, SensorConfig& config) {
         return toInt(value, 0, std::numeric_limits<int>::max(), &config.faults.breakEvery);
     }},
};

bool applySetting(const QString& key, const QString& value, bool hasValue, SensorConfig& config) {
    // A linear search is enough for a table this short. Transport keys are not in it, so a second
    // "tcp" or "pty" after the first item is refused as unknown.
    const auto setting =
        std::find_if(std::begin(Settings), std::end(Settings),
                     [&](const Setting& s) { return key == QLatin1String(s.key); });
    if (setting == std::end(Settings) || hasValue != (setting->argument != nullptr))
        return false;
    return setting->apply(value, config);
}

// Where the help texts of the settings start, after two spaces and the usage.
constexpr int HelpUsageWidth = 16;

} // namespace

std::optional<SensorConfig> ParseSensorDescription(const QString& description, QString* error) {
    SensorConfig config;
    // The split knows no quoting, which is why no value can contain a comma. A trailing comma
    // yields an empty item, and that is refused.
    const QStringList items = description.split(u',');
    for (int i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        // Only the first equals sign separates, so "pty=/tmp/a=b" gives the value "/tmp/a=b". The
        // key is trimmed; the value goes on with its blanks.
        const qsizetype equals = item.indexOf(u'=');
        const bool hasValue = equals >= 0;
        const QString key = (hasValue ? item.left(equals) : item).trimmed();
        const QString value = hasValue ? item.mid(equals + 1) : QString();
        // Items are applied from left to right, so the later of two equal keys wins, while "page"
        // can fill several words by being repeated.
        const bool ok = i == 0 ? applyTransport(key, value, hasValue, config)
                               : applySetting(key, value, hasValue, config);
        if (!ok) {
            if (error)
                *error = i == 0 ? QStringLiteral("a sensor starts with tcp=PORT or pty[=LINK], "
                                                 "not \"%1\"")
                                      .arg(item)
                                : QStringLiteral("not understood: \"%1\"").arg(item);
            return std::nullopt;
        }
    }
    return config;
}

QString SensorDescriptionHelp() {
    QString help = QStringLiteral(
        "A sensor is \"tcp=PORT\" (127.0.0.1; 0 = any free port) or \"pty\" / \"pty=LINK\"\n"
        "(a pseudo-terminal; LINK is made a symbolic link to its path), followed by any of\n"
        "these comma-separated settings:\n");
    // Continuation lines of a help text are pushed in to the column where its first line starts: 2
    // + 16 = 18 blanks.
    const QString indent(2 + HelpUsageWidth, u' ');
    // Two passes over the table put ordinary settings first and faults under their heading,
    // whatever order the rows have.
    for (bool faults : {false, true}) {
        if (faults)
            help += QStringLiteral("Faults:\n");
        for (const Setting& setting : Settings) {
            if (setting.fault != faults)
                continue;
            QString usage = QLatin1String(setting.key);
            if (setting.argument)
                usage += u'=' + QString::fromLatin1(setting.argument);
            // A negative width pads on the right: "baud=N" has 6 characters and gets 10 blanks. A
            // usage longer than the width would not be cut but would push its help text out of
            // line.
            help += QStringLiteral("  %1%2\n")
                        .arg(usage, -HelpUsageWidth)
                        .arg(QString::fromUtf8(setting.help).replace(u'\n', u'\n' + indent));
        }
    }
    return help;
}

} // namespace simulator
