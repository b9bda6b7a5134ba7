#include "SensorConfig.h"

#include <QStringList>
#include <limits>

namespace simulator {
namespace {

bool toInt(const QString& text, int minimum, int maximum, int* value) {
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    if (!ok || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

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
        if (!hasValue || !toInt(value, 0, 65535, &port))
            return false;
        config.transport = SensorConfig::Transport::Tcp;
        config.tcpPort = static_cast<quint16>(port);
        return true;
    }
    if (key == u"pty") {
        config.transport = SensorConfig::Transport::Pty;
        config.ptyLink = hasValue ? value : QString();
        return !hasValue || !value.isEmpty();
    }
    return false;
}

bool applySetting(const QString& key, const QString& value, bool hasValue, SensorConfig& config) {
    Faults& faults = config.faults;
    if (key == u"silent") {
        faults.silent = true;
        return !hasValue;
    }
    if (key == u"flood") {
        config.flood = true;
        return !hasValue;
    }
    if (key == u"badheader") {
        faults.wrongHeader = true;
        return !hasValue;
    }
    if (!hasValue)
        return false;
    if (key == u"id") {
        config.identification = value;
        return value.size() <= 36;
    }
    if (key == u"baud")
        return toInt(value, 0, 4000000, &config.baud);
    if (key == u"uart")
        return toInt(value, 1, 4096, &config.uartPieceBytes);
    if (key == u"tol")
        return toWord(value, &config.tolerance) && config.tolerance > 0;
    if (key == u"rate") {
        bool ok = false;
        config.rateHz = value.toDouble(&ok);
        return ok && config.rateHz > 0 && config.rateHz <= 1000;
    }
    if (key == u"seed") {
        bool ok = false;
        config.seed = value.toUInt(&ok);
        return ok;
    }
    if (key == u"set") {
        const QStringList parts = value.split(u'/');
        return parts.size() == 3 && toWord(parts[0], &config.setXs) &&
               toWord(parts[1], &config.setYi) && toWord(parts[2], &config.setIntM);
    }
    if (key == u"page") {
        const QStringList parts = value.split(u':');
        int index = 0;
        return parts.size() == 2 && toInt(parts[0], 0, 14, &index) &&
               toWord(parts[1], &config.page1.at(index));
    }
    if (key == u"pieces") {
        faults.pieces.clear();
        for (const QString& part : value.split(u'/')) {
            int size = 0;
            if (!toInt(part, 1, 36, &size))
                return false;
            faults.pieces << size;
        }
        return true;
    }
    if (key == u"gap")
        return toInt(value, 0, 600000, &faults.pieceGapMs);
    if (key == u"extra")
        return toInt(value, 0, 4096, &faults.extraBytes);
    if (key == u"drop")
        return toInt(value, 0, std::numeric_limits<int>::max(), &faults.dropAfterFrames);
    if (key == u"delay")
        return toInt(value, 0, 600000, &faults.delayMs);
    if (key == u"break")
        return toInt(value, 0, std::numeric_limits<int>::max(), &faults.breakEvery);
    return false;
}

} // namespace

std::optional<SensorConfig> ParseSensorDescription(const QString& description, QString* error) {
    SensorConfig config;
    const QStringList items = description.split(u',');
    for (int i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        const qsizetype equals = item.indexOf(u'=');
        const bool hasValue = equals >= 0;
        const QString key = (hasValue ? item.left(equals) : item).trimmed();
        const QString value = hasValue ? item.mid(equals + 1) : QString();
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
    return QStringLiteral(
        "A sensor is \"tcp=PORT\" (127.0.0.1; 0 = any free port) or \"pty\" / \"pty=LINK\"\n"
        "(a pseudo-terminal; LINK is made a symbolic link to its path), followed by any of\n"
        "these comma-separated settings:\n"
        "  baud=N          pty only: bytes leave at N baud (0 = at once; default 19200)\n"
        "  uart=N          pty only: a paced line hands bytes over N at a time (default 8)\n"
        "  id=TEXT         identification text, up to 36 characters (no commas)\n"
        "  set=XS/YI/INTM  set values of X s, Y i and INT M (default 320/340/560)\n"
        "  page=I:V        word I (0-14) of parameter page 1 is V (repeatable)\n"
        "  tol=N           Delta C tolerance the drift is scaled to (default 10)\n"
        "  rate=HZ         frames per second while continuous output is on (default 10)\n"
        "  seed=N          seed of the measurement wander (default: the sensor's number)\n"
        "  flood           continuous output as fast as the link takes it (a paced pty:\n"
        "                  frames back to back at the line rate)\n"
        "Faults:\n"
        "  silent          never answers\n"
        "  pieces=A/B/..   sends a reply in pieces of A, B, ... bytes\n"
        "  gap=MS          pause between pieces (default 50)\n"
        "  delay=MS        pause before every reply\n"
        "  badheader       table replies carry the header 0x00AB\n"
        "  extra=N         N garbage bytes follow every reply\n"
        "  drop=N          tcp only: closes the connection after N frames\n"
        "  break=N         every N-th streamed frame loses bytes on the line\n");
}

} // namespace simulator
