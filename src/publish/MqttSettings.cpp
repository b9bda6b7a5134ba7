/*
 * Turns the [Mqtt] section of a settings file into checked settings with a list of problems,
 * instead of stopping at the first one. The file's keys, with a broker given by the caller put in
 * beforehand, go through a Reader, which supplies defaults and collects problems; the [Sparkplug]
 * section is read afterwards unless publishing is off. An absent Broker means off without a
 * problem, and any problem keeps publishing disabled. Whether the files named in the settings can
 * be read is a separate check on the finished settings.
 */
#include "publish/MqttSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <array>

namespace publish {

namespace {

constexpr auto MqttSection = "Mqtt";

namespace key {
constexpr auto Broker = "Broker";
constexpr auto TopicPrefix = "TopicPrefix";
constexpr auto ClientId = "ClientId";
constexpr auto Username = "Username";
constexpr auto PasswordFile = "PasswordFile";
constexpr auto CaFile = "CaFile";
constexpr auto CertFile = "CertFile";
constexpr auto KeyFile = "KeyFile";
constexpr auto Qos = "Qos";
constexpr auto QueueLimit = "QueueLimit";
constexpr auto Json = "Json";
} // namespace key

// The keys unknownKeys() accepts: a key added above but not here is reported as unknown as soon as
// a Broker is set.
constexpr std::array MqttKeys = {key::Broker,       key::TopicPrefix, key::ClientId, key::Username,
                                 key::PasswordFile, key::CaFile,      key::CertFile, key::KeyFile,
                                 key::Qos,          key::QueueLimit,  key::Json};

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The host name as one topic level: no separators or wildcards, never empty.
QString topicSafeHostName(const QString& hostName) {
    // "pi/1" becomes "pi_1", so a host name cannot add a topic level; a blank one becomes
    // "station".
    QString name = hostName.trimmed();
    for (QChar& c : name) {
        if (c == u'/' || c == u'+' || c == u'#' || c.unicode() == 0)
            c = u'_';
    }
    return name.isEmpty() ? QStringLiteral("station") : name;
}

// Gives the first problem found, or an empty text for a good prefix. MQTT allows the wildcards
// only in subscriptions, and NUL in no topic at all.
QString topicPrefixProblem(const QString& prefix) {
    if (prefix.isEmpty())
        return QStringLiteral("must not be empty");
    if (prefix.contains(u'+') || prefix.contains(u'#'))
        return QStringLiteral("%1 must not hold the wildcards + or #").arg(quoted(prefix));
    if (prefix.endsWith(u'/'))
        return QStringLiteral("%1 must not end with /").arg(quoted(prefix));
    if (prefix.contains(QChar(0)))
        return QStringLiteral("must not hold a NUL character");
    return {};
}

// A whole number from low to high, or a problem.
std::optional<int> readNumber(const QString& text, int low, int high, QString* problem) {
    // toInt() also fails on text such as "1.5" and on numbers too large for int, so these end in
    // the problem too. *problem is written only on failure. The user's text is put in last, so
    // that a %1 inside it is not taken for a placeholder.
    bool isNumber = false;
    const int value = text.trimmed().toInt(&isNumber);
    if (isNumber && value >= low && value <= high)
        return value;
    *problem = QStringLiteral("must be a whole number from %1 to %2, not %3")
                   .arg(low)
                   .arg(high)
                   .arg(quoted(text));
    return std::nullopt;
}

class Reader {
public:
    Reader(const SettingKeys& keys, MqttSettingsReading& reading)
        : m_keys(keys), m_problems(reading.problems) {}

    // A key that holds only blanks counts as absent, here and for has().
    QString text(const char* name, const QString& fallback = {}) const {
        const QString value = m_keys.value(QString::fromLatin1(name)).trimmed();
        return value.isEmpty() ? fallback : value;
    }
    bool has(const char* name) const { return !text(name).isEmpty(); }
    void problem(const char* name, const QString& what) {
        m_problems.append(settingProblem(name, what));
    }
    // A number key: its value, or the default when absent; a problem when out of range.
    int number(const char* name, int fallback, int low, int high) {
        if (!has(name))
            return fallback;
        QString what;
        const std::optional<int> value = readNumber(text(name), low, high, &what);
        if (!value)
            problem(name, what);
        // A bad number gives the default as well as a problem, so the caller goes on with a usable
        // value and finds the remaining problems.
        return value.value_or(fallback);
    }
    void unknownKeys() {
        for (const QString& name : m_keys.keys()) {
            if (std::none_of(MqttKeys.begin(), MqttKeys.end(),
                             [&](const char* known) { return name == QLatin1String(known); }))
                m_problems.append(settingProblem(qPrintable(name), QStringLiteral("unknown key")));
        }
    }

private:
    const SettingKeys& m_keys;
    QStringList& m_problems;
};

} // namespace

// The brackets keep the colons of an IPv6 address apart from the port: "::1" with port 1883 gives
// "[::1]:1883".
QString BrokerAddress::hostAndPort() const {
    const bool ipv6 = host.contains(u':');
    return (ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

QString settingProblem(const char* key, const QString& what) {
    return QStringLiteral("[%1] %2: %3")
        .arg(QLatin1String(MqttSection), QString::fromUtf8(key), what);
}

SettingKeys mqttKeys(QSettings& file) {
    return sectionKeys(file, QLatin1String(MqttSection));
}

void overrideBroker(SettingKeys& keys, const QString& url) {
    keys.insert(QLatin1String(key::Broker), url);
}

station::Result<BrokerAddress> parseBrokerAddress(const QString& url) {
    const auto bad = [&](const QString& what) {
        return station::Failure{station::Failure::Code::BadValue, url, what};
    };
    const QString expected = QStringLiteral("%1 is not mqtt://host:port or mqtts://host:port");
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"mqtt" && scheme != u"mqtts") || parsed.host().isEmpty())
        return bad(expected.arg(quoted(url)));
    // Unlike the other reasons, this one does not repeat the URL, so a password in it stays out of
    // the reason text.
    if (!parsed.userInfo().isEmpty())
        return bad(QStringLiteral("holds a user name or password; give them as Username and "
                                  "PasswordFile instead"));
    if ((!parsed.path().isEmpty() && parsed.path() != u"/") || parsed.hasQuery() ||
        parsed.hasFragment())
        return bad(expected.arg(quoted(url)));
    BrokerAddress address;
    address.tls = scheme == u"mqtts";
    address.host = parsed.host();
    // -1 stands for a missing port, which sets it apart from an explicit 0. QUrl treats a port
    // above 65535 as invalid, so the cast to quint16 below loses nothing.
    const int port = parsed.port(-1);
    if (port == 0)
        return bad(QStringLiteral("port 0 in %1 is no port").arg(quoted(url)));
    address.port = port > 0
                       ? static_cast<quint16>(port)
                       : (address.tls ? BrokerAddress::DefaultTlsPort : BrokerAddress::DefaultPort);
    return address;
}

MqttSettingsReading readMqttSettings(const SettingKeys& keys, const QString& hostName) {
    MqttSettingsReading reading;
    Reader reader(keys, reading);
    MqttSettings& s = reading.settings;
    if (!reader.has(key::Broker))
        return reading; // publishing off; the other keys do not matter

    reader.unknownKeys();
    if (const station::Result<BrokerAddress> broker = parseBrokerAddress(reader.text(key::Broker)))
        s.broker = *broker;
    else
        reader.problem(key::Broker, broker.failure().reason);

    const QString host = topicSafeHostName(hostName);
    s.topicPrefix = reader.text(key::TopicPrefix, QStringLiteral("tintavo5/") + host);
    const QString what = topicPrefixProblem(s.topicPrefix);
    if (!what.isEmpty())
        reader.problem(key::TopicPrefix, what);
    s.clientId = reader.text(key::ClientId, QStringLiteral("tintavo5-") + host);

    s.username = reader.text(key::Username);
    s.passwordFile = reader.text(key::PasswordFile);
    if (!s.passwordFile.isEmpty() && s.username.isEmpty())
        reader.problem(key::PasswordFile, QStringLiteral("needs a Username"));

    s.caFile = reader.text(key::CaFile);
    s.certFile = reader.text(key::CertFile);
    s.keyFile = reader.text(key::KeyFile);
    // True when exactly one of the two is given; the problem is put on the missing one. With
    // CertFile alone it is reported for KeyFile.
    if (s.certFile.isEmpty() != s.keyFile.isEmpty()) {
        reader.problem(s.certFile.isEmpty() ? key::CertFile : key::KeyFile,
                       QStringLiteral("CertFile and KeyFile go together"));
    }
    if (!s.broker.tls) {
        for (const char* tlsKey : {key::CaFile, key::CertFile, key::KeyFile}) {
            if (reader.has(tlsKey))
                reader.problem(tlsKey, QStringLiteral("is for TLS; the Broker must be mqtts://"));
        }
    }

    s.qos = reader.number(key::Qos, MqttSettings::DefaultQos, 0, 1);
    s.queueLimit = reader.number(key::QueueLimit, MqttSettings::DefaultQueueLimit, 1,
                                 MqttSettings::MaximumQueueLimit);
    s.json = reader.number(key::Json, 1, 0, 1) == 1;
    s.enabled = reading.ok();
    return reading;
}

MqttSettingsReading readMqttSettings(QSettings& file, const QString& hostName,
                                     const std::optional<QString>& brokerOverride) {
    SettingKeys keys = mqttKeys(file);
    if (brokerOverride)
        overrideBroker(keys, *brokerOverride);
    MqttSettingsReading reading = readMqttSettings(keys, hostName);
    MqttSettings& s = reading.settings;
    // Not enabled has two causes: no Broker, which leaves the reading ok, and problems. Only the
    // first returns here; after problems the [Sparkplug] section is still read, so that its own
    // are listed along with them.
    if (!s.enabled && reading.ok())
        return reading; // publishing off; [Sparkplug] does not matter
    s.sparkplug = readSparkplugSettings(sparkplugKeys(file), hostName, &reading.problems);
    if (!s.json && !s.sparkplug.enabled())
        reading.problems.append(settingProblem(
            key::Json, QStringLiteral("0 leaves nothing to publish without [Sparkplug] GroupId")));
    // Set again, because the [Sparkplug] section and the check above may have added problems since
    // it was first set.
    s.enabled = reading.ok();
    return reading;
}

// Takes the first line only and strips just its line end: a blank at the end of the line stays, as
// it may belong to the password. An empty file gives an empty password, not a failure.
station::Result<QByteArray> readPasswordFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return station::Failure{station::Failure::Code::CannotRead, path, file.errorString()};
    QByteArray password = file.readLine();
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    return password;
}

QString passwordFileProblem(const station::Failure& failure) {
    return settingProblem(
        key::PasswordFile,
        QStringLiteral("cannot read %1: %2").arg(quoted(failure.subject), failure.reason));
}

// Checks only that each named file exists and is readable now, not what it holds. isFile() also
// rejects a directory, which isReadable() alone could let through.
QStringList checkSettingFiles(const MqttSettings& settings) {
    QStringList problems;
    const std::array<std::pair<const char*, QString>, 4> files = {{
        {key::PasswordFile, settings.passwordFile},
        {key::CaFile, settings.caFile},
        {key::CertFile, settings.certFile},
        {key::KeyFile, settings.keyFile},
    }};
    for (const auto& [name, path] : files) {
        const QFileInfo info(path);
        if (!path.isEmpty() && !(info.isFile() && info.isReadable()))
            problems.append(
                settingProblem(name, QStringLiteral("cannot read %1").arg(quoted(path))));
    }
    return problems;
}

} // namespace publish
