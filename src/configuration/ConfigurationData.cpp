#include "configuration/ConfigurationData.h"

#include "station/TextLimits.h"

#include <array>

namespace configuration {
namespace {

// Reading keeps only this much of "File Extension", although the panel holds more.
constexpr int ExtensionReadLimit = 3;

const QString ProductParameterSection = QStringLiteral("Product Parameters");
const QString OutputFileSection = QStringLiteral("Output File Configuration");
const QString RecordModeSection = QStringLiteral("Record Mode Configuration");

// Numbered key names, 1 to Count, made once: reading a file looks each of them up.
template <int Count> std::array<QString, Count> numberedNames(const char* pattern) {
    std::array<QString, Count> names;
    for (int n = 1; n <= Count; ++n)
        names[n - 1] = QString::fromLatin1(pattern).arg(n);
    return names;
}

const auto EnableParameterKeys =
    numberedNames<station::ProductParameterCount>("Enable Parameter %1");
const auto ParameterKeys = numberedNames<station::ProductParameterCount>("Parameter %1");
const auto UseParameterKeys =
    numberedNames<station::ProductParameterCount>("Enable Product Parameter %1");
const auto SaveItemKeys = numberedNames<station::DataItemCount>("Save DATA%1 to file");

// The one list of the file's sections and keys, in written order, with each key's default and
// text limit. Writing and reading both walk it, so they can never disagree.
template <typename Config, typename Visitor> void visitKeys(Config& config, Visitor& visit) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        auto& sensor = config.sensors[n - 1];
        const QString label = station::slotLabel(n);
        visit.section(label);
        visit.text("Sensorname", sensor.sensorName, label, station::limits::SensorName);
        visit.flag("Sensor Enable", sensor.enable);
        visit.enumeration("Communication Protocol", sensor.link.linkKind, station::LinkKind::Rs232);
        visit.word("Communication Port", sensor.link.comPort, 1);
        visit.enumeration("Baudrate", sensor.link.baudRate, station::BaudRate::Baud19200);
        visit.text("IP Address", sensor.link.serverName, QString(), station::limits::ServerName);
        visit.text("Port Number", sensor.link.portNumber, QStringLiteral("10001"),
                   station::limits::PortNumberText);
        visit.integer("delta C Tolerance", sensor.deltaCTolerance, 0);
    }

    visit.section(ProductParameterSection);
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        auto& parameter = config.parameters[n - 1];
        visit.flag(EnableParameterKeys[n - 1], parameter.enable);
        visit.text(ParameterKeys[n - 1], parameter.parameter, QString(),
                   station::limits::ProductParameter);
    }

    auto& output = config.output;
    visit.section(OutputFileSection);
    visit.flag("Save data to file", output.saveToFile);
    visit.text("Output Directory", output.directory, QStringLiteral("D:"),
               station::limits::OutputDirectory);
    visit.text("File Extension", output.extension, QStringLiteral("dat"), ExtensionReadLimit);
    visit.flag("Filename Manually", output.nameManual);
    visit.flag("Filename Automatically", output.nameAuto);
    for (int n = 1; n <= station::ProductParameterCount; ++n)
        visit.flag(UseParameterKeys[n - 1], output.useParameter[n - 1]);
    for (int n = 1; n <= station::DataItemCount; ++n)
        visit.flag(SaveItemKeys[n - 1], output.saveItem[n - 1]);

    auto& record = config.record;
    visit.section(RecordModeSection);
    visit.enumeration("Select data recording mode", record.mode, station::RecordMode::Counted);
    visit.word("Select record time interval", record.interval, 1);
    visit.word("Select values to be recorded", record.count, 1000);
}

class DocumentWriter {
public:
    IniDocument document;

    void section(const QString& name) { m_section = name; }
    void integer(QAnyStringView key, qint32 value, qint32) {
        document.putInteger(m_section, key, value);
    }
    // On is 1 and off 0, as a check box gives them.
    void flag(QAnyStringView key, bool value) {
        document.putInteger(m_section, key, value ? 1 : 0);
    }
    void word(QAnyStringView key, quint16 value, quint16) {
        document.putInteger(m_section, key, value);
    }
    template <typename Enum> void enumeration(QAnyStringView key, Enum value, Enum) {
        word(key, static_cast<quint16>(value), 0);
    }
    void text(QAnyStringView key, const QString& value, const QString&, int) {
        document.putText(m_section, key, value);
    }

private:
    QString m_section;
};

class DocumentReader {
public:
    explicit DocumentReader(const IniDocument& document) : m_document(document) {}

    void section(const QString& name) { m_section = name; }
    void integer(QAnyStringView key, qint32& value, qint32 fallback) {
        value = m_document.integerOr(m_section, key, fallback);
    }
    // Both programs read a file here, so each value means the same to both, and the same as
    // on the panels, whose controls take the values when the station loads the file:
    // - a flag is on for any number but 0, as its check box takes it (the box then gives 1);
    // - an enumeration (link kind, baud rate, record mode) keeps the number the file holds, also
    //   one outside its list, as its ring keeps it, so that saving writes it back unchanged. Its
    //   type says what such a number does: a link kind opens nothing, a baud rate is 19200, a
    //   record mode runs as Continuous.
    void flag(QAnyStringView key, bool& value) {
        value = m_document.integerOr(m_section, key, 0) != 0;
    }
    // Only the low 16 bits of the number read remain.
    void word(QAnyStringView key, quint16& value, quint16 fallback) {
        value = static_cast<quint16>(m_document.integerOr(m_section, key, fallback));
    }
    template <typename Enum> void enumeration(QAnyStringView key, Enum& value, Enum fallback) {
        quint16 number = 0;
        word(key, number, static_cast<quint16>(fallback));
        value = static_cast<Enum>(number);
    }
    void text(QAnyStringView key, QString& value, const QString& fallback, int limit) {
        value = m_document.textOr(m_section, key, fallback, limit);
    }

private:
    const IniDocument& m_document;
    QString m_section;
};

} // namespace

Configuration defaultConfiguration() {
    return fromDocument(IniDocument());
}

IniDocument toDocument(const Configuration& configuration) {
    DocumentWriter writer;
    visitKeys(configuration, writer);
    return std::move(writer.document);
}

Configuration fromDocument(const IniDocument& document) {
    Configuration configuration;
    DocumentReader reader(document);
    visitKeys(configuration, reader);
    return configuration;
}

} // namespace configuration
