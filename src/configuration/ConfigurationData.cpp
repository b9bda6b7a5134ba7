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
        visit.integer("Sensor Enable", sensor.enable, 0);
        visit.word("Communication Protocol", sensor.link.linkKind, 0);
        visit.word("Communication Port", sensor.link.comPort, 1);
        visit.word("Baudrate", sensor.link.baudIndex, 1);
        visit.text("IP Address", sensor.link.serverName, QString(), station::limits::ServerName);
        visit.text("Port Number", sensor.link.portNumber, QStringLiteral("10001"),
                   station::limits::PortNumberText);
        visit.integer("delta C Tolerance", sensor.deltaCTolerance, 0);
    }

    visit.section(ProductParameterSection);
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        auto& parameter = config.parameters[n - 1];
        visit.integer(EnableParameterKeys[n - 1], parameter.enable, 0);
        visit.text(ParameterKeys[n - 1], parameter.parameter, QString(),
                   station::limits::ProductParameter);
    }

    auto& output = config.output;
    visit.section(OutputFileSection);
    visit.integer("Save data to file", output.saveToFile, 0);
    visit.text("Output Directory", output.directory, QStringLiteral("D:"),
               station::limits::OutputDirectory);
    visit.text("File Extension", output.extension, QStringLiteral("dat"), ExtensionReadLimit);
    visit.integer("Filename Manually", output.nameManual, 0);
    visit.integer("Filename Automatically", output.nameAuto, 0);
    for (int n = 1; n <= station::ProductParameterCount; ++n)
        visit.integer(UseParameterKeys[n - 1], output.useParameter[n - 1], 0);
    for (int n = 1; n <= station::DataItemCount; ++n)
        visit.integer(SaveItemKeys[n - 1], output.saveItem[n - 1], 0);

    auto& record = config.record;
    visit.section(RecordModeSection);
    visit.word("Select data recording mode", record.mode, 0);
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
    void word(QAnyStringView key, quint16 value, quint16) {
        document.putInteger(m_section, key, value);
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
    // Only the low 16 bits of the number read remain.
    void word(QAnyStringView key, quint16& value, quint16 fallback) {
        value = static_cast<quint16>(m_document.integerOr(m_section, key, fallback));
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
