// Configuration files: their content, loading and saving through the panels, the start-up file
// and the File menu.

#include "FileBytes.h"
#include "TestStation.h"
#include "configuration/ConfigurationData.h"
#include "configuration/ConfigurationFiles.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <functional>

using configuration::Configuration;
using configuration::IniDocument;

using Adjust = std::function<void(Configuration&)>;
// Makes the function type storable in a QVariant, which QTest::addColumn and QFETCH need for test
// data. The macro must stand at global scope and before the first use of the type as a column.
Q_DECLARE_METATYPE(Adjust)

namespace {

// Turns a test row's adjustment into a whole configuration by applying it to a fresh copy of the
// defaults, so a row only has to state what differs.
Configuration adjusted(const Adjust& adjust) {
    Configuration configuration = configuration::defaultConfiguration();
    // A row without differences passes an empty Adjust, and calling an empty std::function would
    // throw std::bad_function_call.
    if (adjust)
        adjust(configuration);
    return configuration;
}

// The defaults as the panels show them after the refresh: both naming boxes 0 give manual naming.
Configuration refreshedDefaults(const Adjust& adjust = {}) {
    Configuration configuration = adjusted(adjust);
    // Set after the adjustment, so a change of nameManual made by `adjust` is overwritten here.
    configuration.output.nameManual = true;
    return configuration;
}

// The configuration as the lines of its file, so that a difference shows as the line it is in.
QStringList lines(const Configuration& configuration) {
    // Goes through the same writer as saving, so two configurations count as equal when their
    // files would be equal. QCOMPARE on string lists reports the index of the first differing
    // element, which points to the line.
    return QString::fromUtf8(configuration::toDocument(configuration).toBytes())
        .split(QStringLiteral("\r\n"));
}

// A configuration with a value other than its default in nearly every key, consistent as the
// panels keep it: naming boxes opposite, file-name boxes only for parameters in use.
Configuration richConfiguration() {
    Configuration c = configuration::defaultConfiguration();
    // Sensors count from 1 in texts and from 0 in the array. The formulas mix the settings: odd
    // sensors are on, sensors 3 and 6 use TCP, n % 5 reaches the baud rate values 0 to 4, and the
    // tolerances run from -25 (n = 1) to 45 (n = 8), so negative numbers are written too.
    for (int n = 1; n <= 8; ++n) {
        auto& s = c.sensors[n - 1];
        s.sensorName = QStringLiteral("Belt %1").arg(n);
        s.enable = n % 2 == 1;
        s.link.linkKind = n % 3 == 0 ? station::LinkKind::Tcp : station::LinkKind::Rs232;
        s.link.comPort = static_cast<quint16>(n + 2);
        s.link.baudRate = static_cast<station::BaudRate>(n % 5);
        s.link.serverName = QStringLiteral("sensor-%1.plant.example").arg(n);
        s.link.portNumber = QStringLiteral("1000%1").arg(n);
        s.deltaCTolerance = n * 10 - 35;
    }
    // Odd parameters are enabled. The first five hold plain values and the last five end in a
    // question mark, for example "Value 3" and "Question 7?".
    for (int n = 1; n <= 10; ++n) {
        c.parameters[n - 1].enable = n % 2 == 1;
        c.parameters[n - 1].parameter =
            n <= 5 ? QStringLiteral("Value %1").arg(n) : QStringLiteral("Question %1?").arg(n);
    }
    c.parameters[4].parameter = QString(95, QLatin1Char('L')); // written in two pieces
    c.output.saveToFile = true;
    // The blank, the backslash and the quotes make the writer escape this text and the reader undo
    // it.
    c.output.directory = QStringLiteral(R"(D:\Data "line 2")");
    c.output.extension = QStringLiteral("csv");
    c.output.nameManual = false;
    c.output.nameAuto = true;
    // Leaves parameters 1, 3, 7 and 9 for the file name: the even ones are not enabled, and 5
    // holds the 95-character text. A box ticked for a disabled parameter would be cleared by the
    // refresh, and the comparisons after loading would fail.
    for (int n = 1; n <= 10; ++n)
        c.output.useParameter[n - 1] = n % 2 == 1 && n != 5;
    // Leaves out items 3, 6, 9, 12 and 15 and saves the other eleven.
    for (int i = 1; i <= 16; ++i)
        c.output.saveItem[i - 1] = i % 3 != 0;
    c.record = {station::RecordMode::Continuous, 5, 250};
    return c;
}

// The file of the defaults, as the format fixes it.
QByteArray defaultsFile() {
    QByteArray text;
    // arg(n) replaces both %1 markers of the block, the one in the section header and the one in
    // the default name. The blank line at the end of the block separates it from the next section.
    for (int n = 1; n <= 8; ++n)
        text += QStringLiteral(R"([Sensor %1]
Sensorname = "Sensor %1"
Sensor Enable = 0
Communication Protocol = 0
Communication Port = 1
Baudrate = 1
IP Address = ""
Port Number = "10001"
delta C Tolerance = 0

)")
                    .arg(n)
                    .toUtf8();
    text += "[Product Parameters]\n";
    for (int n = 1; n <= 10; ++n)
        text += QStringLiteral("Enable Parameter %1 = 0\nParameter %1 = \"\"\n").arg(n).toUtf8();
    // The raw string starts with a line break, which becomes the blank line between the parameters
    // and this section.
    text += R"(
[Output File Configuration]
Save data to file = 0
Output Directory = "D:"
File Extension = "dat"
Filename Manually = 1
Filename Automatically = 0
)";
    for (int n = 1; n <= 10; ++n)
        text += QStringLiteral("Enable Product Parameter %1 = 0\n").arg(n).toUtf8();
    for (int n = 1; n <= 16; ++n)
        text += QStringLiteral("Save DATA%1 to file = 0\n").arg(n).toUtf8();
    text += R"(
[Record Mode Configuration]
Select data recording mode = 0
Select record time interval = 1
Select values to be recorded = 1000

)";
    // Converts the line ends once for the whole text. A piece above that already held CRLF would
    // come out as CR CR LF.
    return text.replace("\n", "\r\n");
}

} // namespace

class ConfigurationFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs init and cleanup around each test function and, for data-driven ones, around each
    // data row, so every row gets a station of its own.
    void init();
    void cleanup();

    void defaultsSavedAfterAStartWithoutStartupFile();
    // QTest pairs a slot with the one of the same name plus "_data", which builds the table; the
    // test slot then runs once per row. Renaming one of them alone breaks the pair.
    void fileTextsLoadAsTheirValues_data();
    void fileTextsLoadAsTheirValues();
    void anyFileContentLoadsWithDefaults_data();
    void anyFileContentLoadsWithDefaults();
    void loadThenSaveReproducesTheFile_data();
    void loadThenSaveReproducesTheFile();
    void foreignFileIsSavedInTheExactForm();
    void loadAndSaveFillTheStationCopies();
    void startupFileIsLoadedAtStart();
    void loadCommandAsksForAFileAndRefreshes();
    void loadingANewNameResetsEverySetting();
    void cancelledDialogChangesNothing_data();
    void cancelledDialogChangesNothing();
    void saveCommandWritesThePanels();
    void saveAsStartupFileReplacesItAndConfirms();
    void failedSaveIsToldAndNotConfirmed_data();
    void failedSaveIsToldAndNotConfirmed();
    void unreadableFileIsToldAndChangesNothing();
    void unreadableStartupFileLeavesTheDefaults();

private:
    // Starts a station whose program directory holds `startupFile` as "StartupFile.cfg".
    void restart(const QByteArray& startupFile);
    // Reads the values back from the panels and not from the station model, so comparisons with it
    // cover what the user would see.
    Configuration panels() const {
        return configuration::readConfigurationPanels(m_station->panels());
    }
    // Only builds the path; the file need not exist. It follows the current station, so after a
    // restart the same name gives a path for the new station.
    QString inDirectory(const QString& name) const {
        return QDir(m_station->programDirectory()).filePath(name);
    }
    void loadThroughMenu(const QString& path);

    // Replaced as a whole by init, restart and one of the start-up tests. References to panels,
    // popups or the model of the earlier station are invalid after that.
    std::unique_ptr<TestStation> m_station;
};

void ConfigurationFilesTest::init() {
    m_station = std::make_unique<TestStation>();
    // A failure here makes QTest skip the test function, so the tests can rely on a started
    // station.
    QVERIFY(m_station->start());
}

void ConfigurationFilesTest::cleanup() {
    // An answer still queued means that a popup the test expected never appeared. Only the current
    // station is checked: answers left on a station that was replaced during the test go
    // unnoticed.
    if (m_station)
        QCOMPARE(m_station->popups.pendingAnswers(), 0);
    // Not reached when the comparison above fails, because QCOMPARE returns from the function. The
    // next init then replaces the old station by assignment.
    m_station.reset();
}

// The new station has to be in place before inDirectory is called, so that the file goes to its
// directory, and the file has to be there before start() looks for it. A failed QVERIFY leaves
// only this helper; the calling test carries on.
void ConfigurationFilesTest::restart(const QByteArray& startupFile) {
    m_station = std::make_unique<TestStation>();
    QVERIFY(writeFile(inDirectory(QStringLiteral("StartupFile.cfg")), startupFile));
    QVERIFY(m_station->start());
}

void ConfigurationFilesTest::loadThroughMenu(const QString& path) {
    // The answer is queued first because the command asks for the file while trigger() is still
    // running.
    m_station->popups.answerFileSelect(path);
    m_station->panels().menuBar().fileLoad->trigger();
}

void ConfigurationFilesTest::defaultsSavedAfterAStartWithoutStartupFile() {
    QCOMPARE(panels(), refreshedDefaults());
    // Saving as start-up file ends with a confirmation message, so its answer has to be waiting
    // before the command is triggered.
    m_station->popups.acknowledgeMessage();
    m_station->panels().menuBar().fileSaveStartup->trigger();
    const QByteArray saved = readFile(inDirectory(QStringLiteral("StartupFile.cfg")));
    QCOMPARE(saved, defaultsFile());

    QVERIFY(saved.endsWith("\r\n\r\n"));
    // As many LF as CRLF means no LF stands alone; the next line shows the same for CR.
    QCOMPARE(saved.count("\n"), saved.count("\r\n"));
    QCOMPARE(saved.count("\r"), saved.count("\r\n"));
    // The lines keep their trailing CR here, which does not matter to the two counts below.
    const QList<QByteArray> fileLines = saved.split('\n');
    // Eight sensor sections plus product parameters, output file and record mode.
    QCOMPARE(std::count_if(fileLines.begin(), fileLines.end(),
                           [](const QByteArray& line) { return line.startsWith('['); }),
             11);
    // 8 sensors with 8 keys make 64, 10 parameters with 2 keys make 20, the output section has 5 +
    // 10 + 16 = 31 and the record mode 3: together 118.
    QCOMPARE(std::count_if(fileLines.begin(), fileLines.end(),
                           [](const QByteArray& line) { return line.contains(" = "); }),
             118);

    // Loaded at the next start, it gives the same panels.
    restart(saved);
    QCOMPARE(lines(panels()), lines(refreshedDefaults()));
}

void ConfigurationFilesTest::fileTextsLoadAsTheirValues_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Adjust>("expected"); // how the loaded values differ from the defaults

    QTest::newRow("empty file") << QByteArray() << Adjust();
    QTest::newRow("only sensor 3 enabled")
        << QByteArray("[Sensor 3]\r\nSensor Enable = 1\r\n")
        << Adjust([](Configuration& c) { c.sensors[2].enable = true; });
    // Section and key names are matched without regard to case, and blanks inside the brackets and
    // around names and values do not count.
    QTest::newRow("names in other case and blanks")
        << QByteArray("[  sENSOR 3 ]\r\n   SENSOR enable   =   1   \r\n")
        << Adjust([](Configuration& c) { c.sensors[2].enable = true; });
    // A text that is not a whole number does not switch the sensor on; the next row shows the same
    // for a decimal number.
    QTest::newRow("enable of yes")
        << QByteArray("[Sensor 3]\r\nSensor Enable = yes\r\n") << Adjust();
    QTest::newRow("enable of 1.0")
        << QByteArray("[Sensor 3]\r\nSensor Enable = 1.0\r\n") << Adjust();
    QTest::newRow("first of two keys")
        << QByteArray("[Sensor 3]\r\nSensor Enable = 1\r\nSensor Enable = 0\r\n")
        << Adjust([](Configuration& c) { c.sensors[2].enable = true; });
    // The later section of the same name is passed over as a whole. Even its baud rate, which the
    // first section lacks, is not picked up.
    QTest::newRow("first of two sections")
        << QByteArray("[Sensor 3]\r\nSensor Enable = 0\r\n[Sensor 3]\r\nSensor Enable = 1\r\n"
                      "Baudrate = 3\r\n")
        << Adjust();
    // In the file the backslash and the quote are each escaped by a backslash, and the last quote
    // closes the text. The raw string also gives a plain LF line end and a last line without any.
    QTest::newRow("directory with backslashes and quotes")
        << QByteArray(R"([Output File Configuration]
Output Directory = "D:\\Data \"new\"\\")")
        << Adjust([](Configuration& c) { c.output.directory = R"(D:\Data "new"\)"; });
    // The numbered keys hold pieces of one text, here 80 characters and 1, which the reader joins
    // in order.
    QTest::newRow("parameter of 81 characters in pieces")
        << "[Product Parameters]\r\nParameter 1 Line0001 = \"" + QByteArray(80, 'p') +
               "\"\r\nParameter 1 Line0002 = \"q\"\r\n"
        << Adjust([](Configuration& c) {
               c.parameters[0].parameter = QString(80, QLatin1Char('p')) + QLatin1Char('q');
           });
    // "data" is cut to its first three letters, which gives the same extension as the default.
    QTest::newRow("file extension of four letters")
        << QByteArray("[Output File Configuration]\r\nFile Extension = \"data\"\r\n")
        << Adjust([](Configuration& c) { c.output.extension = QStringLiteral("dat"); });
    // Three letters is an upper limit only; a shorter extension is not padded.
    QTest::newRow("file extension of two letters")
        << QByteArray("[Output File Configuration]\r\nFile Extension = \"tx\"\r\n")
        << Adjust([](Configuration& c) { c.output.extension = QStringLiteral("tx"); });
    // 65537 is 65536 + 1, so 1 remains.
    QTest::newRow("port 65537 keeps its low 16 bits")
        << QByteArray("[Sensor 1]\r\nCommunication Port = 65537\r\n")
        << Adjust([](Configuration& c) { c.sensors[0].link.comPort = 1; });
    // -1 has all bits set, so its low 16 bits give 65535.
    QTest::newRow("negative port keeps its low 16 bits")
        << QByteArray("[Sensor 1]\r\nCommunication Port = -1\r\n")
        << Adjust([](Configuration& c) { c.sensors[0].link.comPort = 65535; });
    // 65538 - 65536 = 2 selects Streaming and 70000 - 65536 = 4464. The 0 is taken as it stands
    // and not raised to a minimum.
    QTest::newRow("record values keep their low 16 bits")
        << QByteArray("[Record Mode Configuration]\r\nSelect data recording mode = 65538\r\n"
                      "Select record time interval = 70000\r\nSelect values to be recorded = 0\r\n")
        << Adjust([](Configuration& c) {
               c.record = {station::RecordMode::Streaming, 4464, 0};
           });
    QTest::newRow("any flag but 0 on, no range check on tolerance")
        << QByteArray("[Sensor 2]\r\nSensor Enable = 7\r\ndelta C Tolerance = -2147483648\r\n")
        << Adjust([](Configuration& c) {
               c.sensors[1].enable = true;
               // Written as a subtraction because 2147483648 does not fit an int, so the negated
               // literal would have a wider type.
               c.sensors[1].deltaCTolerance = -2147483647 - 1;
           });
    // A key with an empty value leaves the default name "Sensor 4" in place, unlike the two quotes
    // in the next row, which stand for an empty text on purpose.
    QTest::newRow("sensor name with nothing after the equals sign")
        << QByteArray("[Sensor 4]\r\nSensorname =\r\n") << Adjust();
    QTest::newRow("sensor name of two quotes")
        << QByteArray("[Sensor 4]\r\nSensorname = \"\"\r\n")
        << Adjust([](Configuration& c) { c.sensors[3].sensorName.clear(); });
    // Each text has its own limit: 150 characters become 99 for the name, 40 become 31 for the
    // port number and 300 become 255 for the server name.
    QTest::newRow("texts cut to their limits")
        << "[Sensor 5]\r\nSensorname = \"" + QByteArray(150, 'n') + "\"\r\nPort Number = \"" +
               QByteArray(40, '9') + "\"\r\nIP Address = \"" + QByteArray(300, 'h') + "\"\r\n"
        << Adjust([](Configuration& c) {
               c.sensors[4].sensorName = QString(99, QLatin1Char('n'));
               c.sensors[4].link.portNumber = QString(31, QLatin1Char('9'));
               c.sensors[4].link.serverName = QString(255, QLatin1Char('h'));
           });
    // Sections are found by their fixed number, as in "Sensor 3", so a section titled with a name
    // the user gave is ignored.
    QTest::newRow("user's sensor name is no section name")
        << QByteArray("[Belt A]\r\nSensor Enable = 1\r\n") << Adjust();
}

void ConfigurationFilesTest::fileTextsLoadAsTheirValues() {
    QFETCH(QByteArray, file);
    QFETCH(Adjust, expected);
    // Parses the bytes directly, without panels. No refresh runs, so the expectation is the
    // adjusted defaults and not refreshedDefaults.
    QCOMPARE(lines(configuration::fromDocument(IniDocument::parse(file))),
             lines(adjusted(expected)));
}

void ConfigurationFilesTest::anyFileContentLoadsWithDefaults_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Adjust>("expected");

    QByteArray binary(256 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (char& byte : binary)
        byte = static_cast<char>(random.bounded(256));
    QTest::newRow("binary") << binary << Adjust();
    QTest::newRow("zero bytes only") << QByteArray(100000, '\0') << Adjust();
    // The length is given because the text would otherwise end at its first zero byte: 2 + 10 + 2
    // + 17 + 1 = 32. The zero bytes separate the section and the key as line ends would.
    QTest::newRow("zero bytes between lines")
        << QByteArray("\0\0[Sensor 2]\0\0Sensor Enable = 1\0", 32)
        << Adjust([](Configuration& c) { c.sensors[1].enable = true; });
    // The name is cut to 99 characters, and the key on the line after the long one must still be
    // read.
    QTest::newRow("one line of 1 MB")
        << "[Sensor 1]\r\nSensorname = " + QByteArray(1024 * 1024, 'x') + "\r\nBaudrate = 4\r\n"
        << Adjust([](Configuration& c) {
               c.sensors[0].sensorName = QString(99, QLatin1Char('x'));
               c.sensors[0].link.baudRate = station::BaudRate::Baud115200;
           });
    QTest::newRow("1 MB without any line end") << QByteArray(1024 * 1024, '[') << Adjust();
    // Quotes are removed only as a pair around the value. A single one at either end, or alone,
    // stays part of the text.
    QTest::newRow("unbalanced quotes")
        << QByteArray("[Sensor 1]\r\nSensorname = \"Belt\r\nIP Address = host\"\r\n"
                      "Port Number = \"\r\n")
        << Adjust([](Configuration& c) {
               c.sensors[0].sensorName = QStringLiteral("\"Belt");
               c.sensors[0].link.serverName = QStringLiteral("host\"");
               c.sensors[0].link.portNumber = QStringLiteral("\"");
           });
    // Numbers outside the 32-bit range leave the defaults; they are not wrapped. The port
    // therefore stays 1, whereas 65537, which fits 32 bits, is reduced to its low 16 bits.
    QTest::newRow("huge numbers")
        << QByteArray("[Sensor 1]\r\nSensor Enable = 99999999999999999999\r\n"
                      "Communication Port = -99999999999\r\ndelta C Tolerance = 4294967296\r\n")
        << Adjust();
    // The third header differs only in case and so counts as another duplicate: its enable key is
    // ignored, and the first section's baud rate 2 holds.
    QTest::newRow("duplicated sections")
        << QByteArray("[Sensor 1]\r\nBaudrate = 2\r\n[Sensor 1]\r\nBaudrate = 3\r\n"
                      "[sensor 1]\r\nSensor Enable = 1\r\n")
        << Adjust(
               [](Configuration& c) { c.sensors[0].link.baudRate = station::BaudRate::Baud38400; });
    QTest::newRow("escapes at the end of the text")
        << QByteArray("[Sensor 1]\r\nSensorname = \"a\\\"\r\nIP Address = \"\\x\"\r\n")
        << Adjust([](Configuration& c) {
               c.sensors[0].sensorName = QStringLiteral("a\\");
               c.sensors[0].link.serverName = QStringLiteral("x");
           });
    QTest::newRow("only line ends")
        << QByteArray(200000, '\r') + QByteArray(200000, '\n') << Adjust();
    QByteArray manyPieces = "[Product Parameters]\r\n";
    for (int n = 1; n <= 20000; ++n)
        manyPieces += "Parameter 2 Line" + QByteArray::number(n) + " = \"ab\"\r\n";
    QTest::newRow("thousands of pieces") << manyPieces << Adjust([](Configuration& c) {
        // 50 pieces of two characters make 100, cut to the limit of 99, so the text ends in "a".
        // The remaining pieces must add nothing.
        c.parameters[1].parameter = QStringLiteral("ab").repeated(50).left(99);
    });
}

void ConfigurationFilesTest::anyFileContentLoadsWithDefaults() {
    QFETCH(QByteArray, file);
    QFETCH(Adjust, expected);
    const QString path = inDirectory(QStringLiteral("odd.cfg"));
    QVERIFY(writeFile(path, file));
    // Goes through the menu command, unlike the test of the values above, so that the panels and
    // the refresh also have to cope with the odd content.
    loadThroughMenu(path);
    QCOMPARE(lines(panels()), lines(refreshedDefaults(expected)));
    QCOMPARE(m_station->popups.records().size(), 1); // the file dialog, no message
}

// The first column changes the rich configuration before it is written, the second is applied on
// top of that to give what the saved file must hold.
void ConfigurationFilesTest::loadThenSaveReproducesTheFile_data() {
    QTest::addColumn<Adjust>("written");
    QTest::addColumn<Adjust>("changes"); // what the refresh after the load changes

    QTest::newRow("as written") << Adjust() << Adjust();
    // The rich configuration has automatic naming ticked, so this ticks both; the refresh keeps
    // automatic and clears manual.
    QTest::newRow("both naming boxes ticked")
        << Adjust([](Configuration& c) { c.output.nameManual = true; })
        << Adjust([](Configuration& c) { c.output.nameManual = false; });
    // With neither box ticked the refresh falls back to manual naming.
    QTest::newRow("both naming boxes clear")
        << Adjust([](Configuration& c) { c.output.nameAuto = false; })
        << Adjust([](Configuration& c) { c.output.nameManual = true; });
    // Index 1 is parameter 2, which the rich configuration leaves disabled, so the refresh unticks
    // its box.
    QTest::newRow("file-name box of a parameter not in use")
        << Adjust([](Configuration& c) { c.output.useParameter[1] = true; })
        << Adjust([](Configuration& c) { c.output.useParameter[1] = false; });
    QTest::newRow("long file extension")
        << Adjust([](Configuration& c) { c.output.extension = QStringLiteral("data"); })
        << Adjust([](Configuration& c) { c.output.extension = QStringLiteral("dat"); });
}

void ConfigurationFilesTest::loadThenSaveReproducesTheFile() {
    QFETCH(Adjust, written);
    QFETCH(Adjust, changes);
    Configuration file = richConfiguration();
    if (written)
        written(file);
    // Copied after `written` was applied, so anything the refresh does not touch must come back as
    // it was in the file.
    Configuration expected = file;
    if (changes)
        changes(expected);

    const QString in = inDirectory(QStringLiteral("in.cfg"));
    const QString out = inDirectory(QStringLiteral("out.cfg"));
    QVERIFY(configuration::toDocument(file).writeToFile(in).ok());
    loadThroughMenu(in);
    m_station->popups.answerFileSelect(out);
    m_station->panels().menuBar().fileSave->trigger();
    QCOMPARE(QString::fromUtf8(readFile(out)).split(QStringLiteral("\r\n")), lines(expected));
}

void ConfigurationFilesTest::foreignFileIsSavedInTheExactForm() {
    // The rich configuration's file as another editor might leave it: sections in reverse order,
    // keys in another order and case, comments, blank lines, unknown keys and sections, LF line
    // ends.
    struct Section {
        QByteArray header;
        QList<QByteArray> keys;
    };
    QList<Section> sections;
    // The loop takes the correct file apart into sections and keys, and the code after it puts
    // them together again in the foreign form.
    for (const QByteArray& rawLine :
         configuration::toDocument(richConfiguration()).toBytes().split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Prepending reverses the order of the sections and makes the newest one first(),
            // where the keys that follow are added. "[Sensor 1]" becomes "  [ sensor 1 ]".
            sections.prepend({"  [ " + line.mid(1, line.size() - 2).toLower() + " ]", {}});
        } else if (!line.isEmpty()) {
            // Only the key is put in lower case. The value after the first " = " is copied
            // unchanged, since its case matters.
            const qsizetype equals = line.indexOf(" = ");
            sections.first().keys << "\t" + line.left(equals).toLower() + "=" +
                                         line.mid(equals + 3);
        }
    }
    // Neither the key ahead of the first section nor the enable key in an unknown section may have
    // any effect.
    QByteArray foreign = "Key Before Sections = 1\n[Extra Section]\nSensor Enable = 1\n";
    for (Section& section : sections) {
        // Moves the first key to the end, so that a sensor section no longer starts with its name.
        section.keys.move(0, section.keys.size() - 1);
        foreign += "; written elsewhere\n" + section.header + "\nUnknown Key = 1\n\n" +
                   section.keys.join("\n;comment\n") + "\n";
    }

    const QString in = inDirectory(QStringLiteral("foreign.cfg"));
    const QString out = inDirectory(QStringLiteral("out.cfg"));
    QVERIFY(writeFile(in, foreign));
    loadThroughMenu(in);
    m_station->popups.answerFileSelect(out);
    m_station->panels().menuBar().fileSave->trigger();
    // The file must equal the writer's own form, so order, case and line ends are restored and the
    // unknown keys, sections and comments are gone.
    QCOMPARE(QString::fromUtf8(readFile(out)).split(QStringLiteral("\r\n")),
             lines(richConfiguration()));
}

void ConfigurationFilesTest::loadAndSaveFillTheStationCopies() {
    const Configuration rich = richConfiguration();
    const QString path = inDirectory(QStringLiteral("rich.cfg"));
    QVERIFY(configuration::toDocument(rich).writeToFile(path).ok());
    model::StationModel& model = m_station->model;
    window::StationWindow& window = m_station->window;
    // Called directly with a path, so no file dialog opens and no answer is queued.
    QVERIFY(configuration::LoadConfiguration(window, path));
    // Compares the station model with a configuration. The QCOMPAREs return only from the lambda,
    // so after a mismatch the test is marked as failed but goes on.
    const auto checkCopies = [&model](const Configuration& c) {
        for (int n = 1; n <= 8; ++n) {
            const auto& s = c.sensors[n - 1];
            QCOMPARE(model.sensor(n).sensorName, s.sensorName);
            QCOMPARE(model.sensor(n).inUse, s.enable);
            QCOMPARE(model.sensor(n).deltaCTolerance, s.deltaCTolerance);
            QCOMPARE(model.sensor(n).link, s.link);
        }
        for (int n = 1; n <= 10; ++n) {
            QCOMPARE(model.productParameter(n).enabled, c.parameters[n - 1].enable);
            QCOMPARE(model.productParameter(n).value, c.parameters[n - 1].parameter);
        }
    };
    checkCopies(rich);
    QCOMPARE(panels(), rich);

    // Saving takes the panels' values into the station as well.
    ui::SensorSubPanel* sub = m_station->panels().sensorSub(6);
    // Sensor 6 is off in the rich configuration, so the edit changes its name and its use. These
    // edits correspond to sensors[5] and parameters[6] below.
    sub->name->setText(QStringLiteral("Renamed"));
    sub->enable->setValue(1);
    m_station->panels().productParameterPanel()->paramOf(7)->setText(QStringLiteral("Lot?"));
    QVERIFY(configuration::SaveConfiguration(window, inDirectory(QStringLiteral("saved.cfg"))));
    Configuration edited = rich;
    edited.sensors[5].sensorName = QStringLiteral("Renamed");
    edited.sensors[5].enable = true;
    edited.parameters[6].parameter = QStringLiteral("Lot?");
    checkCopies(edited);
}

void ConfigurationFilesTest::startupFileIsLoadedAtStart() {
    restart(configuration::toDocument(richConfiguration()).toBytes());
    QCOMPARE(lines(panels()), lines(richConfiguration()));
    // The refresh ran: sensor 2 is off, sensor 3 in use over TCP/IP, names shown.
    ui::PanelTree& tree = m_station->panels();
    // isHidden tells whether the control itself was hidden. isVisible would also be false when
    // only a parent window is not shown.
    QVERIFY(tree.sensorSub(2)->name->isHidden());
    QVERIFY(!tree.sensorSub(3)->ipAddress->isHidden());
    QVERIFY(tree.sensorSub(3)->comPort->isHidden());
    QVERIFY(m_station->model.sensor(3).inUse);
    // A start-up file that loads well is taken without any popup.
    QCOMPARE(m_station->popups.records().size(), 0);
}

void ConfigurationFilesTest::loadCommandAsksForAFileAndRefreshes() {
    const QString path = inDirectory(QStringLiteral("rich.cfg"));
    QVERIFY(configuration::toDocument(richConfiguration()).writeToFile(path).ok());
    loadThroughMenu(path);

    QCOMPARE(m_station->popups.records().size(), 1);
    const auto& record = m_station->popups.records().first();
    QCOMPARE(record.kind, ui::PopupKind::FileSelect);
    QCOMPARE(record.fileRequest.title, QStringLiteral("config"));
    QCOMPARE(record.fileRequest.defaultName, QStringLiteral("config.cfg"));
    QCOMPARE(record.fileRequest.typeList, QStringLiteral("*.cfg"));
    QCOMPARE(record.fileRequest.startDirectory, m_station->model.programDirectory());
    QVERIFY(record.fileRequest.restrictToType);
    QVERIFY(record.fileRequest.allowMakeDirectory);
    QVERIFY(!record.fileRequest.forSaving);

    QCOMPARE(panels(), richConfiguration());
    ui::PanelTree& tree = m_station->panels();
    QCOMPARE(tree.sensorDisplay(1)->name->text(), QStringLiteral("Belt 1"));
    QVERIFY(!tree.sensorSub(1)->name->isHidden());
    QVERIFY(tree.sensorSub(2)->name->isHidden());
    QVERIFY(!tree.outputFilePanel()->useParamOf(1)->isHidden());
    // Parameter 2 is not enabled, so its value cannot be chosen for the file name.
    QVERIFY(!tree.outputFilePanel()->useParamOf(2)->isEnabled());
}

void ConfigurationFilesTest::loadingANewNameResetsEverySetting() {
    const QString path = inDirectory(QStringLiteral("rich.cfg"));
    QVERIFY(configuration::toDocument(richConfiguration()).writeToFile(path).ok());
    loadThroughMenu(path);
    // A name without a file counts as a request for the defaults: no message is queued here, so
    // none may appear. A path that exists but cannot be read is treated differently, see
    // unreadableFileIsToldAndChangesNothing.
    loadThroughMenu(inDirectory(QStringLiteral("new name.cfg")));
    QCOMPARE(lines(panels()), lines(refreshedDefaults()));
    // Loading a new name does not create the file.
    QVERIFY(!QFile::exists(inDirectory(QStringLiteral("new name.cfg"))));
    for (int n = 1; n <= 8; ++n) {
        QVERIFY(!m_station->model.sensor(n).inUse);
        QCOMPARE(m_station->model.sensor(n).sensorName, QStringLiteral("Sensor %1").arg(n));
    }
}

void ConfigurationFilesTest::cancelledDialogChangesNothing_data() {
    QTest::addColumn<bool>("load");
    QTest::newRow("load") << true;
    QTest::newRow("save") << false;
}

void ConfigurationFilesTest::cancelledDialogChangesNothing() {
    QFETCH(bool, load);
    // The edit makes the panels differ from the defaults, so a load that wrongly went ahead and
    // reset them would show.
    m_station->panels().sensorSub(2)->name->setText(QStringLiteral("Edited"));
    const Configuration before = panels();
    // No value stands for a dialog closed without choosing a file.
    m_station->popups.answerFileSelect(std::nullopt);
    const ui::MainMenuBar& menu = m_station->panels().menuBar();
    (load ? menu.fileLoad : menu.fileSave)->trigger();
    QCOMPARE(panels(), before);
    // No file at all may be in the program directory, which also shows that the start did not
    // write one.
    QCOMPARE(QDir(m_station->programDirectory()).entryList(QDir::Files), QStringList());
}

void ConfigurationFilesTest::saveCommandWritesThePanels() {
    configuration::showConfiguration(m_station->panels(), richConfiguration());
    const QString path = inDirectory(QStringLiteral("chosen.cfg"));
    // The existing file must be replaced entirely, with nothing left of its old content.
    QVERIFY(writeFile(path, "old content"));
    m_station->popups.answerFileSelect(path);
    m_station->panels().menuBar().fileSave->trigger();
    QCOMPARE(readFile(path), configuration::toDocument(richConfiguration()).toBytes());
    QCOMPARE(m_station->popups.records().size(), 1); // no message follows
    // A save dialog, offering the same files as the load dialog.
    const ui::FileSelectRequest& request = m_station->popups.records()[0].fileRequest;
    QCOMPARE(m_station->popups.records()[0].kind, ui::PopupKind::FileSelect);
    QVERIFY(request.forSaving);
    QCOMPARE(request.title, QStringLiteral("config"));
    QCOMPARE(request.defaultName, QStringLiteral("config.cfg"));
    QCOMPARE(request.typeList, QStringLiteral("*.cfg"));
    QCOMPARE(request.startDirectory, m_station->model.programDirectory());
    QVERIFY(request.restrictToType);
}

void ConfigurationFilesTest::saveAsStartupFileReplacesItAndConfirms() {
    const QString path = inDirectory(QStringLiteral("StartupFile.cfg"));
    QVERIFY(writeFile(path, "old content"));
    configuration::showConfiguration(m_station->panels(), richConfiguration());
    m_station->popups.acknowledgeMessage();
    m_station->panels().menuBar().fileSaveStartup->trigger();

    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("INFO!"));
    QCOMPARE(m_station->popups.records()[0].text,
             QStringLiteral("File has been saved as \nstartup configuration file."));
    const QByteArray saved = readFile(path);
    QCOMPARE(saved, configuration::toDocument(richConfiguration()).toBytes());

    // The bytes were read into memory before, so they do not depend on the directory of the
    // station that is replaced here.
    restart(saved);
    QCOMPARE(panels(), richConfiguration());
}

void ConfigurationFilesTest::failedSaveIsToldAndNotConfirmed_data() {
    QTest::addColumn<bool>("startupFile");
    QTest::newRow("save to a missing directory") << false;
    QTest::newRow("start-up file cannot be replaced") << true;
}

void ConfigurationFilesTest::failedSaveIsToldAndNotConfirmed() {
    QFETCH(bool, startupFile);
    // A directory in the way of the start-up file cannot be replaced by a file.
    QVERIFY(QDir(m_station->programDirectory()).mkdir(QStringLiteral("StartupFile.cfg")));
    const QString path = startupFile ? configuration::startupFilePath(m_station->window)
                                     : inDirectory(QStringLiteral("missing/config.cfg"));
    const ui::MainMenuBar& menu = m_station->panels().menuBar();
    // The start-up save asks for no file. An answer queued for it would be left over and fail the
    // check in cleanup.
    if (!startupFile)
        m_station->popups.answerFileSelect(path);
    m_station->popups.acknowledgeMessage();
    (startupFile ? menu.fileSaveStartup : menu.fileSave)->trigger();

    const auto& records = m_station->popups.records();
    // A failed start-up save shows only the error; the other save shows the file dialog first. In
    // neither case does a confirmation follow.
    QCOMPARE(records.size(), startupFile ? 1 : 2);
    QCOMPARE(records.last().kind, ui::PopupKind::Message);
    QCOMPARE(records.last().title, QStringLiteral("ATTENTION!"));
    // Only the beginning is compared; what follows the path is not fixed by this test.
    QVERIFY2(records.last().text.startsWith(
                 QStringLiteral("The configuration could not be saved to the file\n%1\n")
                     .arg(QDir::toNativeSeparators(path))),
             qPrintable(records.last().text));
    QVERIFY(QFileInfo(configuration::startupFilePath(m_station->window)).isDir());
}

void ConfigurationFilesTest::unreadableFileIsToldAndChangesNothing() {
    configuration::showConfiguration(m_station->panels(), richConfiguration());
    const QString path = inDirectory(QStringLiteral("folder.cfg"));
    // A directory exists under that name but cannot be read as a file, so the load fails instead
    // of giving the defaults as for a new name.
    QVERIFY(QDir(m_station->programDirectory()).mkdir(QStringLiteral("folder.cfg")));
    m_station->popups.answerFileSelect(path);
    m_station->popups.acknowledgeMessage();
    m_station->panels().menuBar().fileLoad->trigger();
    const auto& records = m_station->popups.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.last().title, QStringLiteral("ATTENTION!"));
    QVERIFY(records.last().text.contains(QDir::toNativeSeparators(path)));
    QCOMPARE(panels(), richConfiguration());
}

void ConfigurationFilesTest::unreadableStartupFileLeavesTheDefaults() {
    // Does not use restart, which would write a file where the directory has to be. The directory
    // and the queued answer must both be ready before start(), because the message appears during
    // it.
    m_station = std::make_unique<TestStation>();
    QVERIFY(QDir(m_station->programDirectory()).mkdir(QStringLiteral("StartupFile.cfg")));
    m_station->popups.acknowledgeMessage();
    QVERIFY(m_station->start());
    const auto& records = m_station->popups.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().title, QStringLiteral("ATTENTION!"));
    QVERIFY(records.first().text.contains(configuration::startupFilePath(m_station->window)));
    // The panels start as without a start-up file, and that is what a save would write.
    QCOMPARE(lines(panels()), lines(refreshedDefaults()));
    // The displays and the overview are checked as well, since they take their names from the
    // refresh and not from the settings panels read above.
    for (int n = 1; n <= 8; ++n) {
        QCOMPARE(m_station->panels().sensorDisplay(n)->name->text(),
                 QStringLiteral("Sensor %1").arg(n));
        QCOMPARE(m_station->panels().overview(n)->name->text(), QStringLiteral("Sensor %1").arg(n));
    }
}

// Supplies main() with the application object that the widgets need. The include below brings in
// the generated meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(ConfigurationFilesTest)
#include "tst_configurationfiles.moc"
