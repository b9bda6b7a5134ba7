// The record tells the truth: runs on a real file system of a few KiB that fills up, data files
// that vanish during a run, a station killed while it streams, and the station's other files on a
// full disk. No row is pretended, none is half written, and the operator hears of every loss.

#include "MeasurementRows.h"
#include "SensorsInRun.h"
#include "SimulatedRun.h"
#include "SmallFileSystem.h"
#include "app/CommandLine.h"
#include "configuration/ConfigurationFiles.h"
#include "monitoring/RunController.h"
#include "presentation/AddressHistory.h"
#include "protection/PasswordProtection.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/PasswordField.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>

using simulator::SensorConfig;
using simulator::SensorEngine;
using Transport = simulator::SensorConfig::Transport;

namespace {

const QString NoSpace = qt_error_string(ENOSPC);
const QString NoSuchDirectory = qt_error_string(ENOENT);

// The station's files that are not data files.
enum class StationFile { Configuration, StartupFile, ServerHistory, PasswordFile };

QList<int> everyValue() {
    QList<int> items;
    for (int item = 1; item <= station::DataItemCount; ++item)
        items << item;
    return items;
}

bool endsInTheMiddleOfALine(const QString& path) {
    const QByteArray bytes = readFile(path);
    return !bytes.isEmpty() && !bytes.endsWith("\r\n");
}

// The rows of a file whose writer may have been killed: a write cut short by the kill leaves the
// last line unfinished, and a reader leaves it out.
QByteArrayList wholeRowsOf(const QString& path) {
    QByteArrayList rows = dataRowsOf(path);
    if (endsInTheMiddleOfALine(path) && !rows.isEmpty())
        rows.removeLast();
    return rows;
}

enum class LastLine { Whole, MayBeCut };

// Empty when every row is one whole frame with all sixteen values and the file ends on a row (or,
// when it may be cut, in the middle of the row after the last whole one).
QString partialRows(const QString& path, LastLine last = LastLine::Whole) {
    if (last == LastLine::Whole && endsInTheMiddleOfALine(path))
        return QStringLiteral("the file ends in the middle of a line");
    const QByteArrayList rows = wholeRowsOf(path);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto values = measurementOfRow(rows[i]);
        if (!rows[i].endsWith("\r") || !values || !SensorEngine::isWholeMeasurement(*values))
            return QStringLiteral("row %1 is not whole: %2")
                .arg(i)
                .arg(QString::fromLatin1(rows[i]));
    }
    return {};
}

// The header exactly once, at the start.
bool oneHeaderFirst(const QString& path) {
    const QByteArray bytes = readFile(path);
    return bytes.startsWith("\tData Monitoring Results \r\n") && bytes.count("Date\tTime\t") == 1;
}

quint16 sequenceOfRow(const QByteArray& row) {
    return SensorEngine::sequenceOf(*measurementOfRow(row));
}

// The frames (numbered from 0, as the simulator does) that the rows of a file lack, of `taken`.
qint64 framesLacking(const QByteArrayList& rows, qint64 taken) {
    if (rows.isEmpty())
        return taken;
    qint64 lacking = sequenceOfRow(rows.first()) + (taken - 1 - sequenceOfRow(rows.last()));
    for (const MissingFrames& gap : missingFramesOf(rows))
        lacking += gap.count;
    return lacking;
}

// When a row was taken, to the second.
qint64 rowSecond(const QByteArray& row) {
    const QByteArrayList fields = row.split('\t');
    return QDateTime::fromString(QString::fromLatin1(fields[0] + ' ' + fields[1]),
                                 QStringLiteral("MM-dd-yyyy HH:mm:ss"))
        .toSecsSinceEpoch();
}

QList<ui::ScriptedPopupService::Record> noticesOf(const ui::ScriptedPopupService& popups) {
    QList<ui::ScriptedPopupService::Record> notices;
    for (const auto& record : popups.records())
        if (record.kind == ui::PopupKind::Notice)
            notices << record;
    return notices;
}

QString statusLineOf(window::StationWindow& window) {
    const auto* label =
        window.panels.mainWindow()->findChild<QLabel*>(QStringLiteral("MAINP_DATAFILES"));
    return label ? label->text() : QString();
}

// The station program on a configuration, starting its run at once and quitting when it ends.
void startUnattended(QProcess& process, const QString& programDirectory,
                     const QString& configuration) {
    process.setProgram(QStringLiteral(TINTAVO5_MONITOR));
    process.setArguments({QStringLiteral("--program-dir"), programDirectory,
                          QStringLiteral("--config"), configuration, QStringLiteral("--start"),
                          QStringLiteral("--quit-when-done")});
    process.start();
}

} // namespace

Q_DECLARE_METATYPE(StationFile)

class DataSafetyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullDiskIsToldCountedAndResumed_data();
    void fullDiskIsToldCountedAndResumed();
    void vanishedFileIsCreatedAgain_data();
    void vanishedFileIsCreatedAgain();
    void killedStationLeavesWholeRows_data();
    void killedStationLeavesWholeRows();
    void unattendedRunThatLosesRowsExitsWithThree_data();
    void unattendedRunThatLosesRowsExitsWithThree();
    void stationFilesStayWholeOnAFullDisk_data();
    void stationFilesStayWholeOnAFullDisk();

private:
    // A station streaming from `sensors` TCP sensors at 100 frames/s, saving every value.
    static void setUpStreamingRun(SimulatedRun& run, int sensors);
};

void DataSafetyTest::setUpStreamingRun(SimulatedRun& run, int sensors) {
    run.putSensorsOnAThreadOfTheirOwn();
    SensorConfig config;
    config.rateHz = 100;
    for (int n = 1; n <= sensors; ++n)
        run.addSensor(n, Transport::Tcp, config);
    for (int item : everyValue())
        run.saveValue(station::DataItem(item));
    run.setRecordMode(Streaming, 0, 0);
}

void DataSafetyTest::fullDiskIsToldCountedAndResumed_data() {
    QTest::addColumn<int>("roomKib"); // what is free when the run starts
    QTest::newRow("rows fill the disk") << 8;
    QTest::newRow("no room for the header") << 0;
}

// The disk fills during a run: the operator is told at once, with the file and the reason, the
// run goes on, and the rows that found no room are counted. The disk gets room: the rows go on in
// the same files, and every file holds whole rows only, the header first.
void DataSafetyTest::fullDiskIsToldCountedAndResumed() {
    QFETCH(int, roomKib);
    constexpr int Sensors = 2;
    SimulatedRun run;
    QVERIFY(run.start());
    SmallFileSystem disk(run.dataDirectory(), 64);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    QVERIFY(SmallFileSystem::fill(run.dataDirectory() + QStringLiteral("/filler"), roomKib) >= 0);
    setUpStreamingRun(run, Sensors);
    QSignalSpy problems(&run.testStation.run(), &monitoring::RunController::dataFileProblem);
    QSignalSpy recoveries(&run.testStation.run(), &monitoring::RunController::dataFileRecovered);
    const auto lost = [&](int n) {
        return run.model.sensor(n).lostRows;
    };

    run.menu().runStart->trigger();
    QVERIFY(ui::waitUntil([&] { return lost(1) > 0 && lost(2) > 0; }, ui::Deadline::in(Patience)));
    QCOMPARE(run.model.runState(), station::RunState::Running);
    QCOMPARE(problems.size(), Sensors);
    // Every file is named, once, with its reason, in the order the files failed.
    const QList<ui::ScriptedPopupService::Record> told = noticesOf(run.testStation.popups);
    QCOMPARE(told.size(), Sensors);
    for (int i = 0; i < Sensors; ++i) {
        const QString file = run.dataFile(problems.at(i).at(0).toInt());
        QVERIFY2(told[i].text.contains(file) && told[i].text.contains(NoSpace),
                 qPrintable(told[i].text));
        QVERIFY2(statusLineOf(run.window).contains(file + QStringLiteral(" (") + NoSpace),
                 qPrintable(statusLineOf(run.window)));
    }

    QVERIFY(disk.grow(16 * 1024));
    std::array<qsizetype, Sensors> before{};
    for (int n = 1; n <= Sensors; ++n)
        before.at(n - 1) = dataRowsOf(run.dataFile(n)).size();
    QTimer look; // the files grow without an event here
    look.start(10);
    QVERIFY(ui::waitUntil(
        [&] {
            for (int n = 1; n <= Sensors; ++n)
                if (dataRowsOf(run.dataFile(n)).size() < before.at(n - 1) + 20)
                    return false;
            return true;
        },
        ui::Deadline::in(Patience)));
    QCOMPARE(recoveries.size(), Sensors);
    run.menu().runStop->trigger();
    QVERIFY(run.waitForRunEnd());

    for (int n = 1; n <= Sensors; ++n) {
        const QString file = run.dataFile(n);
        QVERIFY2(partialRows(file).isEmpty(), qPrintable(partialRows(file)));
        QVERIFY(oneHeaderFirst(file));
        const QByteArrayList rows = dataRowsOf(file);
        const qint64 taken = run.model.sensor(n).measurementCount;
        QCOMPARE(rows.size() + lost(n), taken);
        QCOMPARE(framesLacking(rows, taken), lost(n));
        const monitoring::LostRows& span = run.testStation.run().lostRows(n);
        QCOMPARE(span.count, lost(n));
        QVERIFY(span.firstMs <= span.lastMs);
        // The rows around the gap were taken before its first and after its last lost row.
        const std::vector<MissingFrames> gaps = missingFramesOf(rows);
        if (roomKib > 0) {
            QVERIFY(!gaps.empty());
            QVERIFY(rowSecond(rows.at(gaps.front().beforeRow - 1)) <= span.firstMs / 1000);
            QVERIFY(rowSecond(rows.at(gaps.back().beforeRow)) >= span.lastMs / 1000);
        } else {
            QVERIFY(rowSecond(rows.first()) >= span.lastMs / 1000);
        }
    }
    // At the end: how many rows each sensor lost, and when.
    const QList<ui::ScriptedPopupService::Record> notices = noticesOf(run.testStation.popups);
    QCOMPARE(notices.size(), Sensors + 1);
    for (int n = 1; n <= Sensors; ++n)
        QVERIFY2(notices.last().text.contains(
                     QStringLiteral("Line %1: %2 rows not written").arg(n).arg(lost(n))),
                 qPrintable(notices.last().text));
    const QString status = statusLineOf(run.window);
    QVERIFY2(status.contains(QStringLiteral("rows lost: %1").arg(lost(1) + lost(2))),
             qPrintable(status));
    for (int n = 1; n <= Sensors; ++n)
        QVERIFY2(status.contains(QStringLiteral("Line %1 %2").arg(n).arg(lost(n))),
                 qPrintable(status));
    QCOMPARE(run.testStation.popups.failures(), 0);
}

void DataSafetyTest::vanishedFileIsCreatedAgain_data() {
    QTest::addColumn<bool>("wholeDirectory");
    QTest::newRow("file deleted") << false;
    QTest::newRow("directory removed and made again") << true;
}

// A data file that goes away during a run is told, and created again with its header as soon as
// its directory is there; the rows go on in it.
void DataSafetyTest::vanishedFileIsCreatedAgain() {
    QFETCH(bool, wholeDirectory);
    SimulatedRun run;
    QVERIFY(run.start());
    setUpStreamingRun(run, 1);
    QSignalSpy problems(&run.testStation.run(), &monitoring::RunController::dataFileProblem);
    QSignalSpy recoveries(&run.testStation.run(), &monitoring::RunController::dataFileRecovered);
    const QString file = run.dataFile(1);
    QTimer look;
    look.start(10);

    run.menu().runStart->trigger();
    QVERIFY(
        ui::waitUntil([&] { return dataRowsOf(file).size() >= 20; }, ui::Deadline::in(Patience)));
    if (wholeDirectory) {
        QVERIFY(QDir(run.dataDirectory()).removeRecursively());
        QVERIFY(ui::waitUntil([&] { return problems.size() >= 2; }, ui::Deadline::in(Patience)));
        QVERIFY(QDir().mkpath(run.dataDirectory()));
    } else {
        QVERIFY(QFile::remove(file));
    }
    QVERIFY(
        ui::waitUntil([&] { return dataRowsOf(file).size() >= 20; }, ui::Deadline::in(Patience)));
    run.menu().runStop->trigger();
    QVERIFY(run.waitForRunEnd());

    QVERIFY2(partialRows(file).isEmpty(), qPrintable(partialRows(file)));
    QVERIFY(oneHeaderFirst(file));
    const QByteArrayList rows = dataRowsOf(file);
    const qint64 taken = run.model.sensor(1).measurementCount;
    // From its new start on, the file lacks nothing.
    QVERIFY(missingFramesOf(rows).empty());
    QCOMPARE(qint64(sequenceOfRow(rows.last())), taken - 1);
    QVERIFY(sequenceOfRow(rows.first()) >= 20);
    // Rows written into the deleted file before the station looked are counted as lost.
    QVERIFY(run.model.sensor(1).lostRows <= sequenceOfRow(rows.first()));
    if (wholeDirectory)
        QVERIFY(run.model.sensor(1).lostRows > 0);

    QVERIFY(problems.first().at(2).toString().contains(QStringLiteral("deleted")));
    if (wholeDirectory)
        QCOMPARE(problems.at(1).at(2).toString(), NoSuchDirectory);
    QCOMPARE(problems.size(), wholeDirectory ? 2 : 1);
    QCOMPARE(recoveries.size(), 1);
    const QList<ui::ScriptedPopupService::Record> notices = noticesOf(run.testStation.popups);
    QCOMPARE(notices.size(), run.model.sensor(1).lostRows > 0 ? 2 : 1);
    QVERIFY(notices[0].text.contains(file));
}

void DataSafetyTest::killedStationLeavesWholeRows_data() {
    QTest::addColumn<double>("rateHz"); // 0: as fast as TCP allows
    QTest::addColumn<int>("rowsBeforeKill");
    QTest::newRow("1000 frames/s") << 1000.0 << 500;
    QTest::newRow("as fast as TCP allows") << 0.0 << 20000;
}

// SIGKILL while a run streams: whatever the files hold is whole rows, with no frame missing
// between them, but for the end of a write the kill cut short. Linux stops copying a write at a
// page's end once its writer is killed, so the last line may be unfinished (readers leave it out).
void DataSafetyTest::killedStationLeavesWholeRows() {
    QFETCH(double, rateHz);
    QFETCH(int, rowsBeforeKill);
    QTemporaryDir directory;
    const QString dataDirectory = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dataDirectory));
    SensorConfig config;
    config.flood = rateHz == 0;
    config.rateHz = rateHz > 0 ? rateHz : 10;
    const std::unique_ptr<simulator::SimulatedSensor> sensor = startSensor(config);
    const QString configuration =
        writeRunConfiguration(directory.filePath(QStringLiteral("run.cfg")), {sensor->tcpPort()},
                              dataDirectory, Streaming, 0, 0, everyValue());
    const QString file = dataDirectory + QStringLiteral("/_Line 1.dat");
    QProcess process;
    startUnattended(process, directory.path(), configuration);
    QTimer look;
    look.start(10);
    QVERIFY(ui::waitUntil([&] { return dataRowsOf(file).size() >= rowsBeforeKill; },
                          ui::Deadline::in(3 * Patience)));
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(int(Patience * 1000)));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    QVERIFY2(partialRows(file, LastLine::MayBeCut).isEmpty(),
             qPrintable(partialRows(file, LastLine::MayBeCut)));
    const QByteArrayList rows = wholeRowsOf(file);
    QVERIFY(rows.size() >= rowsBeforeKill);
    QCOMPARE(sequenceOfRow(rows.first()), quint16(0));
    QVERIFY(missingFramesOf(rows).empty());
}

void DataSafetyTest::unattendedRunThatLosesRowsExitsWithThree_data() {
    QTest::addColumn<int>("sensors");
    QTest::newRow("one sensor") << 1;
    QTest::newRow("two sensors") << 2;
}

// Without an operator, the losses go to stderr: every file that takes no rows is named there once,
// with the reason, and the exit code says that rows were lost.
void DataSafetyTest::unattendedRunThatLosesRowsExitsWithThree() {
    QFETCH(int, sensors);
    constexpr int Cycles = 3;
    QTemporaryDir directory;
    const QString dataDirectory = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dataDirectory));
    SmallFileSystem disk(dataDirectory, 16);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    QVERIFY(SmallFileSystem::fill(dataDirectory + QStringLiteral("/filler")) >= 0);
    std::vector<std::unique_ptr<simulator::SimulatedSensor>> simulated;
    QList<quint16> ports;
    for (int n = 1; n <= sensors; ++n) {
        simulated.push_back(startSensor({}));
        ports << simulated.back()->tcpPort();
    }
    const QString configuration = writeRunConfiguration(
        directory.filePath(QStringLiteral("run.cfg")), ports, dataDirectory, Counted, 0, Cycles);
    QProcess process;
    startUnattended(process, directory.path(), configuration);
    // The simulated sensors answer from this thread's event loop.
    QVERIFY(ui::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                          ui::Deadline::in(3 * Patience)));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == app::ExitRowsLost, qPrintable(errors));
    const QStringList lines = errors.split(u'\n');
    for (int n = 1; n <= sensors; ++n) {
        const QString file = dataDirectory + QStringLiteral("/_Line %1.dat").arg(n);
        const auto namesFile = [&file](const QString& line) {
            return line.contains(QStringLiteral("not being written")) && line.contains(file) &&
                   line.contains(NoSpace);
        };
        QVERIFY2(std::count_if(lines.cbegin(), lines.cend(), namesFile) == 1, qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("Line %1: %2 rows not written").arg(n).arg(Cycles)),
                 qPrintable(errors));
        QCOMPARE(readFile(file), QByteArray());
    }
}

void DataSafetyTest::stationFilesStayWholeOnAFullDisk_data() {
    QTest::addColumn<StationFile>("kind");
    QTest::newRow("configuration") << StationFile::Configuration;
    QTest::newRow("start-up file") << StationFile::StartupFile;
    QTest::newRow("server history") << StationFile::ServerHistory;
    QTest::newRow("password file") << StationFile::PasswordFile;
}

// Each of the station's own files is saved once, then again on a full disk: the old file stays
// whole, nothing half written is left beside it, and the operator is told with the file's name.
void DataSafetyTest::stationFilesStayWholeOnAFullDisk() {
    QFETCH(StationFile, kind);
    TestStation station;
    SmallFileSystem disk(station.programDirectory(), 16);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    QVERIFY(station.start());
    model::StationModel& model = station.model;
    window::StationWindow& window = station.window;
    const ui::MainMenuBar& menu = window.panels.menuBar();
    const QDir directory(station.programDirectory());
    QString path;
    // Saves for the first or the second time; the second time fails, with a message to answer.
    std::function<void(int)> save;
    switch (kind) {
    case StationFile::Configuration:
        path = directory.filePath(QStringLiteral("line.cfg"));
        save = [&](int time) {
            station.popups.answerFileSelect(path);
            if (time == 2)
                station.popups.acknowledgeMessage();
            menu.fileSave->trigger();
        };
        break;
    case StationFile::StartupFile:
        path = configuration::startupFilePath(window);
        save = [&](int) {
            menu.fileSaveStartup->trigger();
        };
        break;
    case StationFile::ServerHistory:
        path = directory.filePath(QString::fromLatin1(sensorlink::AddressHistoryFileName));
        save = [&](int time) {
            window.panels.communicationPanel()->server->setText(
                QStringLiteral("10.0.0.%1").arg(time));
            presentation::SaveAddressHistory(window);
        };
        break;
    case StationFile::PasswordFile:
        path = protection::passwordFilePath(window);
        save = [&](int time) {
            ui::ChangePasswordPanel* panel = window.panels.changePasswordPanel();
            panel->oldPassword->setText(
                time == 1 ? QString::fromLatin1(model::StationSettings::BuiltInDefaultPassword)
                          : QStringLiteral("first"));
            const QString next = time == 1 ? QStringLiteral("first") : QStringLiteral("second");
            panel->newPassword->setText(next);
            panel->confirmPassword->setText(next);
            (void)protection::SavePasswordChange(window);
        };
        break;
    }
    if (kind == StationFile::StartupFile)
        station.popups.acknowledgeMessage(); // "saved as start-up file"
    save(1);
    const QByteArray saved = readFile(path);
    QVERIFY(!saved.isEmpty());
    const int popupsBefore = int(station.popups.records().size());

    QVERIFY(SmallFileSystem::fill(directory.filePath(QStringLiteral("filler"))) >= 0);
    if (kind == StationFile::StartupFile || kind == StationFile::PasswordFile)
        station.popups.acknowledgeMessage();
    putSensorInRun(model, 1, QStringLiteral("changed")); // the configuration differs too
    window.panels.sensorSub(1)->name->setText(QStringLiteral("changed"));
    save(2);

    QCOMPARE(readFile(path), saved);
    QCOMPARE(directory.entryList(QDir::Files | QDir::Hidden).size(), 2); // the file and the filler
    const auto& records = station.popups.records();
    // One popup tells it (after the file dialog, for a configuration).
    QCOMPARE(records.size(), popupsBefore + (kind == StationFile::Configuration ? 2 : 1));
    QVERIFY2(records.last().text.contains(QDir::toNativeSeparators(path)) &&
                 records.last().text.contains(NoSpace),
             qPrintable(records.last().text));
    QCOMPARE(station.popups.pendingAnswers(), 0);
    QCOMPARE(station.popups.failures(), 0);
}

QTEST_MAIN(DataSafetyTest)
#include "tst_datasafety.moc"
