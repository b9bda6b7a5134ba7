// One configuration file with odd values, read by the station window (loaded into its panels, as
// a run takes it from there) and by the recorder (its plan): both runs take the same sensors and
// settings.

#include "FileBytes.h"
#include "TestStation.h"
#include "configuration/ConfigurationFiles.h"
#include "configuration/ConfigurationPanelActions.h"
#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "monitoring/FileNaming.h"
#include "recorder/RecorderPlan.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// What a run takes from a configuration: the sensors and how they are reached, the record
// settings, what it saves and how it names its files, and the product parameters it uses.
struct Taken {
    std::array<bool, station::SensorCount> active{};
    std::array<station::LinkSettings, station::SensorCount> links{};
    std::array<qint32, station::SensorCount> bitsPerSecond{};
    station::RecordMode recordMode = station::RecordMode::Counted;
    int recordInterval = 0;
    int recordCount = 0;
    bool saveData = false;
    std::array<bool, station::DataItemCount> saveItem{};
    bool namesManually = false;
    std::array<bool, station::ProductParameterCount> parameterEnabled{};

    bool operator==(const Taken&) const = default;
};

Taken takenBy(const station::Configuration& configuration) {
    model::StationModel model;
    monitoring::ReadRunSettings(model, configuration, model::StationSettings());
    Taken taken;
    for (int n = 1; n <= station::SensorCount; ++n) {
        taken.active.at(n - 1) = model.sensor(n).inUse;
        taken.links.at(n - 1) = model.sensor(n).link;
        taken.bitsPerSecond.at(n - 1) = station::baudRateOf(model.sensor(n).link.baudRate);
    }
    taken.recordMode = model.runSettings().recordMode;
    taken.recordInterval = model.runSettings().recordInterval;
    taken.recordCount = model.runSettings().recordCount;
    taken.saveData = model.runSettings().saveData;
    taken.saveItem = model.runSettings().saveItem;
    taken.namesManually = configuration.output.namesManually();
    for (int p = 1; p <= station::ProductParameterCount; ++p)
        taken.parameterEnabled.at(p - 1) = configuration.parameters.at(p - 1).enable;
    return taken;
}

// The differences show as the lines they are in.
QStringList lines(const Taken& taken) {
    QStringList lines;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::LinkSettings& link = taken.links.at(n - 1);
        lines << QStringLiteral(
                     "sensor %1: active %2, link kind %3, COM%4, baud rate %5 (%6 bit/s)")
                     .arg(n)
                     .arg(taken.active.at(n - 1))
                     .arg(int(link.linkKind))
                     .arg(link.comPort)
                     .arg(int(link.baudRate))
                     .arg(taken.bitsPerSecond.at(n - 1));
    }
    lines << QStringLiteral("record mode %1, interval %2, count %3")
                 .arg(int(taken.recordMode))
                 .arg(taken.recordInterval)
                 .arg(taken.recordCount);
    QString items;
    for (bool item : taken.saveItem)
        items += item ? u'1' : u'0';
    lines << QStringLiteral("saving %1, items %2, manual names %3")
                 .arg(taken.saveData)
                 .arg(items)
                 .arg(taken.namesManually);
    QString parameters;
    for (bool enabled : taken.parameterEnabled)
        parameters += enabled ? u'1' : u'0';
    lines << QStringLiteral("parameters %1").arg(parameters);
    return lines;
}

using Adjust = std::function<void(Taken&)>;

} // namespace

Q_DECLARE_METATYPE(Adjust)

class ConfigurationReadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bothProgramsTakeTheSameSettings_data();
    void bothProgramsTakeTheSameSettings();
};

void ConfigurationReadingTest::bothProgramsTakeTheSameSettings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Adjust>("expected"); // how the run's settings differ from the defaults'

    using station::BaudRate;
    using station::LinkKind;
    using station::RecordMode;
    QTest::newRow("enable of 2 and of -1 are on, 0 is off")
        << QByteArray("[Sensor 1]\r\nSensor Enable = 2\r\n[Sensor 2]\r\nSensor Enable = -1\r\n"
                      "[Sensor 3]\r\nSensor Enable = 0\r\n")
        << Adjust([](Taken& t) { t.active[0] = t.active[1] = true; });
    QTest::newRow("unknown protocol is kept and opens nothing")
        << QByteArray("[Sensor 4]\r\nSensor Enable = 1\r\nCommunication Protocol = 7\r\n")
        << Adjust([](Taken& t) {
               t.active[3] = true;
               t.links[3].linkKind = static_cast<LinkKind>(7);
           });
    QTest::newRow("protocol keeps its low 16 bits")
        << QByteArray("[Sensor 5]\r\nSensor Enable = 1\r\nCommunication Protocol = 65537\r\n")
        << Adjust([](Taken& t) {
               t.active[4] = true;
               t.links[4].linkKind = LinkKind::Tcp;
           });
    QTest::newRow("unknown baud rates are kept and run at 19200")
        << QByteArray("[Sensor 6]\r\nSensor Enable = 1\r\nBaudrate = 9\r\n"
                      "[Sensor 7]\r\nSensor Enable = 3\r\nBaudrate = -1\r\n")
        << Adjust([](Taken& t) {
               t.active[5] = t.active[6] = true;
               t.links[5].baudRate = static_cast<BaudRate>(9);
               t.links[6].baudRate = static_cast<BaudRate>(65535);
           });
    QTest::newRow("known baud rate")
        << QByteArray("[Sensor 8]\r\nSensor Enable = 1\r\nBaudrate = 4\r\n")
        << Adjust([](Taken& t) {
               t.active[7] = true;
               t.links[7].baudRate = BaudRate::Baud115200;
               t.bitsPerSecond[7] = 115200;
           });
    QTest::newRow("unknown record mode is kept")
        << QByteArray(
               "[Record Mode Configuration]\r\nSelect data recording mode = 7\r\n"
               "Select record time interval = 70000\r\nSelect values to be recorded = -1\r\n")
        << Adjust([](Taken& t) {
               t.recordMode = static_cast<RecordMode>(7);
               t.recordInterval = 70000 - 65536;
               t.recordCount = 65535;
           });
    QTest::newRow("save flags of 2 and -5 are on")
        << QByteArray("[Output File Configuration]\r\nSave data to file = 2\r\n"
                      "Filename Automatically = 1\r\nSave DATA3 to file = -5\r\n"
                      "Save DATA16 to file = 1\r\nSave DATA1 to file = 0\r\n")
        << Adjust([](Taken& t) {
               t.saveData = true;
               t.namesManually = false;
               t.saveItem[2] = t.saveItem[15] = true;
           });
    QTest::newRow("both naming keys on: automatic names")
        << QByteArray("[Output File Configuration]\r\nSave data to file = 1\r\n"
                      "Filename Manually = 1\r\nFilename Automatically = 1\r\n")
        << Adjust([](Taken& t) {
               t.saveData = true;
               t.namesManually = false;
           });
    QTest::newRow("both naming keys off: manual names")
        << QByteArray("[Output File Configuration]\r\nSave data to file = 1\r\n"
                      "Filename Manually = 0\r\nFilename Automatically = 0\r\n")
        << Adjust([](Taken& t) { t.saveData = true; });
    QTest::newRow("automatic naming of 3")
        << QByteArray("[Output File Configuration]\r\nFilename Automatically = 3\r\n")
        << Adjust([](Taken& t) { t.namesManually = false; });
    QTest::newRow("parameter enables of 5 and -1")
        << QByteArray("[Product Parameters]\r\nEnable Parameter 2 = 5\r\nParameter 2 = \"A\"\r\n"
                      "Enable Parameter 7 = -1\r\nParameter 7 = \"Lot?\"\r\n")
        << Adjust([](Taken& t) { t.parameterEnabled[1] = t.parameterEnabled[6] = true; });
}

void ConfigurationReadingTest::bothProgramsTakeTheSameSettings() {
    QFETCH(QByteArray, file);
    QFETCH(Adjust, expected);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("odd.cfg"));
    QVERIFY(writeFile(path, file));

    // The window: the file into the panels, as loading it does; a run takes the panels.
    TestStation window;
    QVERIFY(window.start());
    QVERIFY(configuration::LoadConfiguration(window.window, path));
    configuration::RefreshConfigurationState(window.window);
    const Taken byWindow = takenBy(configuration::readConfigurationPanels(window.panels()));

    // The recorder: its plan, which its run takes.
    recorder::RecorderOptions options;
    options.configurationFile = path;
    options.programDirectory = directory.path();
    options.settingsDirectory = directory.path();
    const recorder::RecorderPlan plan =
        recorder::planRecording(options, QDateTime::currentDateTime());
    const Taken byRecorder = takenBy(plan.configuration);

    QCOMPARE(lines(byRecorder), lines(byWindow));
    Taken expectedTaken = takenBy(configuration::defaultConfiguration());
    expected(expectedTaken);
    QCOMPARE(lines(byWindow), lines(expectedTaken));
    QVERIFY(byWindow == byRecorder);
}

QTEST_MAIN(ConfigurationReadingTest)
#include "tst_configurationreading.moc"
