// The run history against a real SQLite file and a real PostgreSQL server (a cluster of its own,
// skipped with the reason where it cannot run): the recorder's runs entered with the figures of
// their summary files, a killed program's run marked, a database that vanishes during a run, two
// programs at once, the import taken once, an older schema upgraded, and what --history prints.

#include "FileBytes.h"
#include "PostgresServer.h"
#include "ProgramProcess.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "configuration/ConfigurationData.h"
#include "history/HistoryImport.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "model/StationSettings.h"
#include "monitoring/DataFileRows.h"
#include "monitoring/RunSummaryFile.h"

#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

constexpr int PatienceMs = int(Patience * 1000);

enum class Backend { Sqlite, Postgres };

std::unique_ptr<SimulatedSensor> startSensor(quint32 seed) {
    SensorConfig config;
    config.transport = SensorConfig::Transport::Tcp;
    config.identification = QStringLiteral("SIM %1").arg(seed);
    config.seed = seed;
    config.setXs = 512;
    config.setYi = 480;
    config.setIntM = 300;
    auto sensor = std::make_unique<SimulatedSensor>(config);
    QString error;
    if (!sensor->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return sensor;
}

// A line: its station settings (naming the history), a configuration of TCP sensors and its data
// directory.
class Line {
public:
    explicit Line(const QString& database, const QString& passwordFile = {}) {
        QDir().mkpath(dataDirectory());
        setting(QStringLiteral("History/Database"), database);
        if (!passwordFile.isEmpty())
            setting(QStringLiteral("History/PasswordFile"), passwordFile);
    }
    QString directory() const { return m_directory.path(); }
    QString dataDirectory() const { return m_directory.filePath(QStringLiteral("data")); }
    QString configurationFile() const { return m_directory.filePath(QStringLiteral("line.cfg")); }
    void setting(const QString& key, const QString& value) const {
        QSettings(model::StationSettings::filePath(directory()), QSettings::IniFormat)
            .setValue(key, value);
    }
    void addSensor(int n, const SimulatedSensor& sensor) {
        station::SensorConfiguration& settings = configuration.sensors.at(n - 1);
        settings.enable = true;
        settings.sensorName = QStringLiteral("Line %1").arg(n);
        settings.deltaCTolerance = 10;
        settings.link.linkKind = station::LinkKind::Tcp;
        settings.link.serverName = QStringLiteral("127.0.0.1");
        settings.link.portNumber = QString::number(sensor.tcpPort());
    }
    // Automatic names after product parameter 1, `lot`.
    void writeConfiguration(const QString& lot, station::RecordMode mode, int count) {
        station::OutputFileConfiguration& output = configuration.output;
        output.saveToFile = true;
        output.nameAuto = true;
        output.directory = dataDirectory();
        output.extension = QStringLiteral("dat");
        output.saveItem.fill(true);
        output.useParameter.fill(false);
        output.useParameter[0] = true;
        configuration.parameters[0] = {true, lot};
        configuration.record = {mode, 0, quint16(count)};
        QVERIFY(configuration::toDocument(configuration).writeToFile(configurationFile()).ok());
    }
    history::DatabaseTarget target() const {
        return history::readHistorySettings(directory(), directory()).target;
    }

    station::Configuration configuration = configuration::defaultConfiguration();

private:
    QTemporaryDir m_directory;
};

// The recorder, on a line or asked about its history.
class Recorder : public ProgramProcess {
public:
    explicit Recorder(const QStringList& arguments,
                      const QString& program = QStringLiteral(TINTAVO5_RECORDER))
        : ProgramProcess(program, arguments) {}
    static QStringList on(const Line& line, const QStringList& more = {}) {
        return QStringList{QStringLiteral("--program-dir"), line.directory()} + more;
    }
};

std::vector<history::HistoryRow> rowsOf(const history::DatabaseTarget& target,
                                        const history::HistoryFilter& filter = {}) {
    history::HistoryConnection connection;
    if (const station::Done opened = connection.open(target); !opened) {
        qWarning("history: %s", qPrintable(opened.failure().reason));
        return {};
    }
    station::Result<std::vector<history::HistoryRow>> asked =
        history::queryHistory(connection.database(), filter);
    if (!asked) {
        qWarning("history: %s", qPrintable(asked.failure().reason));
        return {};
    }
    return std::move(asked).value();
}

bool runEntered(const history::DatabaseTarget& target, const QString& ended) {
    const auto rows = rowsOf(target);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const history::HistoryRow& row) { return row.ended == ended; });
}

int rowsIn(const QString& dataFile) {
    const QByteArray bytes = readFile(dataFile);
    const qsizetype captions = bytes.indexOf("Date\tTime\t");
    return captions < 0 ? 0 : int(bytes.mid(captions).count('\n')) - 1;
}

// A data file of one sensor with `rows` rows, as the station writes it.
void writeDataFile(const QString& path, const QString& sensor, const QString& lot, int rows) {
    std::array<station::ProductParameter, station::ProductParameterCount> parameters{};
    parameters[0] = {true, lot, {}};
    monitoring::ColumnSet columns{};
    columns.fill(true);
    QByteArray bytes =
        monitoring::dataFileHeaderPieces(sensor, parameters, 512, 480, 300, columns).join();
    for (int row = 0; row < rows; ++row) {
        station::MeasurementValues values{};
        values[station::DataItem::DeltaC] = qint16(2 + row % 5);
        bytes += monitoring::dataFileRow(values, columns,
                                         QDateTime(QDate(2026, 3, 7), QTime(14, 5, row)));
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

history::RunEntry entryOf(const QString& instance, qint64 startMs) {
    history::RunEntry entry;
    entry.origin = {QStringLiteral("test"), QStringLiteral("tst_runhistory"), QStringLiteral("h"),
                    1, instance};
    entry.startMs = startMs;
    entry.parameters[0] = {true, {}, QStringLiteral("Lot-A")};
    history::SensorEntry sensor;
    sensor.slot = 1;
    sensor.name = QStringLiteral("Line 1");
    sensor.summary = station::summaryFileContents(station::RunFigures{});
    entry.sensors.push_back(sensor);
    return entry;
}

} // namespace

Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(station::RecordMode)

class RunHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void twoRunsEnteredWithTheFiguresOfTheirSummaries_data() { backends(); }
    void twoRunsEnteredWithTheFiguresOfTheirSummaries();
    void killedProgramsRunMarkedAtTheNextStart_data() { backends(); }
    void killedProgramsRunMarkedAtTheNextStart();
    void databaseVanishingDuringARunIsToldAndCaughtUp_data() { backends(); }
    void databaseVanishingDuringARunIsToldAndCaughtUp();
    void twoProgramsWriteAtOnce_data() { backends(); }
    void twoProgramsWriteAtOnce();
    void anEntryTheDatabaseRefusesHoldsUpNoOther_data() { backends(); }
    void anEntryTheDatabaseRefusesHoldsUpNoOther();
    void importTakesADirectoryOnce_data() { backends(); }
    void importTakesADirectoryOnce();
    void olderSchemaIsUpgraded_data() { backends(); }
    void olderSchemaIsUpgraded();
    void stationsRunsEnteredHoweverTheyEnd_data();
    void stationsRunsEnteredHoweverTheyEnd();
    void historyRequestsThatCannotBeFollowed_data();
    void historyRequestsThatCannotBeFollowed();

private:
    void backends() {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("sqlite") << Backend::Sqlite;
        QTest::newRow("postgresql") << Backend::Postgres;
    }
    // The settings' Database for this case: a file of its own, or a database of its own.
    QString database();

    PostgresServer m_postgres;
    bool m_postgresUp = false;
    QTemporaryDir m_files;
    int m_databases = 0;
};

void RunHistoryTest::initTestCase() {
    m_postgresUp = m_postgres.start();
}

QString RunHistoryTest::database() {
    QFETCH(Backend, backend);
    const QString name = QStringLiteral("case%1").arg(++m_databases);
    if (backend == Backend::Sqlite) {
        const QString directory = m_files.filePath(name);
        QDir().mkpath(directory);
        return directory + QStringLiteral("/history.sqlite");
    }
    if (!m_postgresUp)
        return {};
    return m_postgres.createDatabase(name) ? m_postgres.url(name) : QString();
}

#define DATABASE_OR_SKIP(variable)                                                                 \
    QFETCH(Backend, backend);                                                                      \
    const QString variable = database();                                                           \
    if (variable.isEmpty())                                                                        \
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_postgres.skipReason()));     \
    const QString password = backend == Backend::Postgres ? m_postgres.passwordFile() : QString();

void RunHistoryTest::twoRunsEnteredWithTheFiguresOfTheirSummaries() {
    DATABASE_OR_SKIP(url)
    Line line(url, password);
    const auto one = startSensor(11);
    const auto two = startSensor(12);
    line.addSensor(1, *one);
    line.addSensor(2, *two);
    for (const QString& lot : {QStringLiteral("Lot-A"), QStringLiteral("Lot-B")}) {
        line.writeConfiguration(lot, station::RecordMode::Counted, 4);
        Recorder recorder(Recorder::on(line, {line.configurationFile()}));
        QVERIFY(recorder.waitForEnd());
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY2(recorder.errors().isEmpty(), qPrintable(recorder.errors()));
    }
    const auto rows = rowsOf(line.target());
    QCOMPARE(rows.size(), std::size_t(4));
    for (const history::HistoryRow& row : rows) {
        QCOMPARE(row.ended, QStringLiteral("records reached"));
        QCOMPARE(row.sensor, QStringLiteral("Line %1").arg(row.slot));
        QCOMPARE(row.lostRows, qint64(0));
        QCOMPARE(row.tolerance, 10);
        QVERIFY(row.endMs && *row.endMs >= row.startMs);
        QCOMPARE(row.parameters,
                 row.run == rows.front().run ? QStringLiteral("Lot-A") : QStringLiteral("Lot-B"));
        QCOMPARE(rowsIn(row.dataFile), 4);
        // Every figure of the summary file, as it was written beside the data file.
        const QByteArray summary = readFile(monitoring::summaryFilePath(row.dataFile));
        QVERIFY(!summary.isEmpty());
        QCOMPARE(row.figures, history::queriedFiguresOf(summary));
        QCOMPARE(*row.figures[0], 4.0);
        history::HistoryConnection connection;
        QVERIFY(connection.open(line.target()));
        QSqlQuery stored(connection.database());
        stored.prepare(QStringLiteral("SELECT summary, identification, rows_written FROM "
                                      "run_sensor WHERE data_file = ?"));
        stored.addBindValue(row.dataFile);
        QVERIFY(stored.exec() && stored.next());
        QCOMPARE(stored.value(0).toString().toUtf8(), summary);
        QCOMPARE(stored.value(1).toString(), QStringLiteral("SIM %1").arg(10 + row.slot));
        QCOMPARE(stored.value(2).toLongLong(), qint64(4));
    }

    // Asked from the command line: a header, then a line per sensor of each chosen run.
    Recorder asked(Recorder::on(line, {QStringLiteral("--history"), QStringLiteral("--parameter"),
                                       QStringLiteral("Lot-B"), QStringLiteral("--sensor"),
                                       QStringLiteral("Line 2")}));
    QVERIFY(asked.waitForEnd());
    QCOMPARE(asked.exitCode(), 0);
    const QStringList lines = asked.output().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], history::historyHeaderLine());
    QCOMPARE(lines[1], history::historyLine(rows[3]));
    QVERIFY2(lines[1].contains(QStringLiteral("\trecords reached\t")), qPrintable(lines[1]));
}

void RunHistoryTest::killedProgramsRunMarkedAtTheNextStart() {
    DATABASE_OR_SKIP(url)
    Line line(url, password);
    const auto sensor = startSensor(21);
    line.addSensor(1, *sensor);
    line.writeConfiguration(QStringLiteral("Lot-K"), station::RecordMode::Continuous, 0);
    {
        Recorder killed(Recorder::on(line, {line.configurationFile()}));
        QVERIFY(QTest::qWaitFor(
            [&] { return runEntered(line.target(), QStringLiteral("running")); }, PatienceMs));
        killed.signal(SIGKILL);
        QVERIFY(killed.waitForEnd());
    }
    line.writeConfiguration(QStringLiteral("Lot-L"), station::RecordMode::Counted, 2);
    Recorder next(Recorder::on(line, {line.configurationFile()}));
    QVERIFY(next.waitForEnd());
    QCOMPARE(next.exitCode(), 0);
    QVERIFY2(next.output().contains(QStringLiteral("1 run(s) of a program that died marked")),
             qPrintable(next.output()));
    const auto rows = rowsOf(line.target());
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].ended, QStringLiteral("crash"));
    QCOMPARE(rows[0].parameters, QStringLiteral("Lot-K"));
    QCOMPARE(rows[1].ended, QStringLiteral("records reached"));
}

void RunHistoryTest::databaseVanishingDuringARunIsToldAndCaughtUp() {
    DATABASE_OR_SKIP(url)
    Line line(url, password);
    const auto sensor = startSensor(31);
    line.addSensor(1, *sensor);
    line.writeConfiguration(QStringLiteral("Lot-V"), station::RecordMode::Continuous, 0);
    Recorder recorder(Recorder::on(line, {line.configurationFile()}));
    QVERIFY(QTest::qWaitFor([&] { return runEntered(line.target(), QStringLiteral("running")); },
                            PatienceMs));
    // The database goes away while the run goes on: its directory, or its server.
    const QString directory = QFileInfo(url).path();
    const QString away = directory + QStringLiteral(".away");
    if (backend == Backend::Sqlite)
        QVERIFY(QDir().rename(directory, away));
    else
        m_postgres.stop();
    const QString dataFile = line.dataDirectory() + QStringLiteral("/Lot-V_Line 1.dat");
    QVERIFY(QTest::qWaitFor([&] { return rowsIn(dataFile) >= 3; }, PatienceMs));
    recorder.signal(SIGTERM);
    // Its end cannot be entered: told once, while the program waits for the database.
    QVERIFY(QTest::qWaitFor(
        [&] { return recorder.errors().contains(QStringLiteral("run history: ")); }, PatienceMs));
    if (backend == Backend::Sqlite)
        QVERIFY(QDir().rename(away, directory));
    else
        QVERIFY2(m_postgres.resume(), qPrintable(m_postgres.skipReason()));
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.exitCode(), 0);
    QCOMPARE(recorder.errors().count(QStringLiteral("run history: ")), 1);
    QVERIFY2(recorder.output().contains(QStringLiteral("run history: entries go in again")),
             qPrintable(recorder.output()));
    // The run and its data file are whole; the entry went in once the database was back.
    const int rows = rowsIn(dataFile);
    QVERIFY2(recorder.output().contains(QStringLiteral("%1 rows written, 0 lost").arg(rows)),
             qPrintable(recorder.output()));
    const auto entered = rowsOf(line.target());
    QCOMPARE(entered.size(), std::size_t(1));
    QCOMPARE(entered[0].ended, QStringLiteral("signal"));
    QCOMPARE(*entered[0].figures[0], double(rows));
}

void RunHistoryTest::twoProgramsWriteAtOnce() {
    DATABASE_OR_SKIP(url)
    // Two recorders of two lines, started together on one database.
    Line first(url, password);
    Line second(url, password);
    const auto one = startSensor(41);
    const auto two = startSensor(42);
    first.addSensor(1, *one);
    second.addSensor(1, *two);
    first.writeConfiguration(QStringLiteral("Lot-1"), station::RecordMode::Counted, 2);
    second.writeConfiguration(QStringLiteral("Lot-2"), station::RecordMode::Counted, 2);
    {
        Recorder a(Recorder::on(first, {first.configurationFile()}));
        Recorder b(Recorder::on(second, {second.configurationFile()}));
        QVERIFY(a.waitForEnd() && b.waitForEnd());
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QVERIFY2(a.errors().isEmpty() && b.errors().isEmpty(), qPrintable(a.errors() + b.errors()));
    }
    QCOMPARE(rowsOf(first.target()).size(), std::size_t(2));
    // And two writers at full pace, each with a connection of its own.
    constexpr int Entries = 40;
    {
        history::HistoryWriter writers[2];
        for (int w = 0; w < 2; ++w)
            writers[w].start(first.target(), QStringLiteral("elsewhere"));
        for (int e = 0; e < Entries; ++e)
            for (int w = 0; w < 2; ++w)
                writers[w].save(entryOf(QStringLiteral("w%1-%2").arg(w).arg(e), e));
        for (history::HistoryWriter& writer : writers)
            QVERIFY2(writer.flush(std::chrono::milliseconds(3 * PatienceMs)),
                     qPrintable(writer.problem()));
    }
    QCOMPARE(rowsOf(first.target()).size(), std::size_t(2 + 2 * Entries));
}

void RunHistoryTest::anEntryTheDatabaseRefusesHoldsUpNoOther() {
    DATABASE_OR_SKIP(url)
    Line line(url, password);
    // Two sensors in one slot: the database refuses the whole entry.
    history::RunEntry refused = entryOf(QStringLiteral("refused"), 1000);
    refused.sensors.push_back(refused.sensors.front());
    history::HistoryWriter writer;
    QSignalSpy told(&writer, &history::HistoryWriter::entriesRefused);
    writer.save(entryOf(QStringLiteral("before"), 500));
    writer.save(refused);
    writer.save(entryOf(QStringLiteral("after"), 2000));
    writer.start(line.target(), QStringLiteral("elsewhere"));
    QVERIFY2(writer.flush(std::chrono::milliseconds(PatienceMs)), qPrintable(writer.problem()));
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, PatienceMs);
    QCOMPARE(told.first().first().toInt(), 1);
    const auto rows = rowsOf(line.target());
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].startMs, qint64(500));
    QCOMPARE(rows[1].startMs, qint64(2000));
}

void RunHistoryTest::importTakesADirectoryOnce() {
    DATABASE_OR_SKIP(url)
    Line line(url, password);
    const QString tree = line.dataDirectory();
    // Two runs of two sensors each (one with its summary), in two directories, and a stray file.
    for (const QString& lot : {QStringLiteral("Lot-A"), QStringLiteral("Lot-B")})
        for (int n = 1; n <= 2; ++n)
            writeDataFile(QStringLiteral("%1/%2/%2_Line %3.dat").arg(tree, lot).arg(n),
                          QStringLiteral("Line %1").arg(n), lot, 5 + n);
    const QString withSummary = tree + QStringLiteral("/Lot-A/Lot-A_Line 1.dat");
    station::RunFigures figures;
    figures.count = 6;
    figures.tolerance = 7;
    figures.cpk = 1.5;
    QVERIFY(monitoring::writeSummaryFile(withSummary, figures));
    QFile stray(tree + QStringLiteral("/Lot-B/notes.dat"));
    QVERIFY(stray.open(QIODevice::WriteOnly) && stray.write("not rows\n") > 0);
    stray.close();

    for (const QString& taken :
         {QStringLiteral("took 2 run(s) from 4 data file(s); 0 file(s) were in the history"),
          QStringLiteral("took 0 run(s) from 0 data file(s); 4 file(s) were in the history")}) {
        Recorder import(Recorder::on(line, {QStringLiteral("--history-import"), tree}));
        QVERIFY(import.waitForEnd());
        QCOMPARE(import.exitCode(), 0);
        QVERIFY2(import.output().startsWith(taken), qPrintable(import.output()));
        QVERIFY2(import.errors().contains(QStringLiteral("not read: ") + stray.fileName()),
                 qPrintable(import.errors()));
    }
    const auto rows = rowsOf(line.target());
    QCOMPARE(rows.size(), std::size_t(4));
    QCOMPARE(rows[0].dataFile, withSummary);
    QCOMPARE(rows[0].tolerance, 7);
    QCOMPARE(*rows[0].figures[2], 1.5); // Cpk, from the summary file
    QCOMPARE(rows[0].parameters, QStringLiteral("Lot-A"));
    QCOMPARE(rows[1].run, rows[0].run); // the two files of one run
    QCOMPARE(*rows[1].figures[0], 7.0); // the count, from the rows themselves
    QCOMPARE(rows[0].ended, QStringLiteral("unknown"));
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(rows[0].startMs).toLocalTime(),
             QDateTime(QDate(2026, 3, 7), QTime(14, 5, 0)));
}

void RunHistoryTest::olderSchemaIsUpgraded() {
    DATABASE_OR_SKIP(url)
    Line line(url, password);
    {
        history::HistoryConnection old;
        QVERIFY(old.open(line.target(), 1));
        QVERIFY(history::saveRuns(old.database(), {entryOf(QStringLiteral("old"), 1000)}));
        QCOMPARE(*history::schemaVersion(old.database()), 1);
    }
    Recorder asked(Recorder::on(line, {QStringLiteral("--history")}));
    QVERIFY(asked.waitForEnd());
    QCOMPARE(asked.exitCode(), 0);
    QVERIFY2(
        asked.output().contains(QStringLiteral("\t1970-01-01T00:00:01Z\tn/a\trunning\ttest\t1\t"
                                               "Line 1\t")),
        qPrintable(asked.output()));
    history::HistoryConnection connection;
    QVERIFY(connection.open(line.target()));
    QCOMPARE(*history::schemaVersion(connection.database()), history::SchemaVersion);
    // What the new version added works on the old rows.
    writeDataFile(line.dataDirectory() + QStringLiteral("/Lot-U_Line 1.dat"),
                  QStringLiteral("Line 1"), QStringLiteral("Lot-U"), 3);
    QCOMPARE(history::importRecordedRuns(connection.database(), line.dataDirectory()).runsTaken, 1);
    history::HistoryFilter filter;
    filter.parameter = QStringLiteral("Lot-A");
    QCOMPARE(rowsOf(line.target(), filter).size(), std::size_t(1));
}

void RunHistoryTest::stationsRunsEnteredHoweverTheyEnd_data() {
    QTest::addColumn<station::RecordMode>("mode");
    QTest::addColumn<QString>("ended");
    QTest::newRow("records reached")
        << station::RecordMode::Counted << QStringLiteral("records reached");
    QTest::newRow("signal") << station::RecordMode::Continuous << QStringLiteral("signal");
}

void RunHistoryTest::stationsRunsEnteredHoweverTheyEnd() {
    QFETCH(station::RecordMode, mode);
    QFETCH(QString, ended);
    Line line(m_files.filePath(QStringLiteral("station-%1.sqlite").arg(++m_databases)));
    const auto sensor = startSensor(51);
    line.addSensor(1, *sensor);
    line.writeConfiguration(QStringLiteral("Lot-S"), mode, 3);
    const QString monitor = QStringLiteral(TINTAVO5_MONITOR);
    Recorder station(
        Recorder::on(line, {QStringLiteral("--config"), line.configurationFile(),
                            QStringLiteral("--start"), QStringLiteral("--quit-when-done")}),
        monitor);
    if (mode == station::RecordMode::Continuous) {
        QVERIFY(QTest::qWaitFor(
            [&] { return runEntered(line.target(), QStringLiteral("running")); }, PatienceMs));
        station.signal(SIGTERM);
    }
    QVERIFY(station.waitForEnd());
    QCOMPARE(station.exitCode(), 0);
    const auto rows = rowsOf(line.target());
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].ended, ended);
    QCOMPARE(rows[0].station, QSysInfo::machineHostName());
    QCOMPARE(*rows[0].figures[0], double(rowsIn(rows[0].dataFile)));
    // The station prints what the recorder prints.
    Recorder asked(Recorder::on(line, {QStringLiteral("--history")}), monitor);
    QVERIFY(asked.waitForEnd());
    QCOMPARE(asked.exitCode(), 0);
    QCOMPARE(asked.output(),
             history::historyHeaderLine() + u'\n' + history::historyLine(rows[0]) + u'\n');
}

void RunHistoryTest::historyRequestsThatCannotBeFollowed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("told");
    const QString file = QStringLiteral("history.sqlite");
    QTest::newRow("bad date") << QStringList{QStringLiteral("--history"), QStringLiteral("--since"),
                                             QStringLiteral("7.3.2026")}
                              << file << QStringLiteral("takes a date YYYY-MM-DD");
    QTest::newRow("filter alone") << QStringList{QStringLiteral("--sensor"), QStringLiteral("x")}
                                  << file << QStringLiteral("need --history");
    QTest::newRow("no such directory")
        << QStringList{QStringLiteral("--history-import"), QStringLiteral("/nonexistent/runs")}
        << file << QStringLiteral("does not exist");
    QTest::newRow("unreachable server")
        << QStringList{QStringLiteral("--history")}
        << QStringLiteral("postgresql://tintavo5@127.0.0.1:1/history")
        << QStringLiteral("run history: cannot open postgresql://tintavo5@127.0.0.1:1/history");
    QTest::newRow("password in the url")
        << QStringList{QStringLiteral("--history")}
        << QStringLiteral("postgresql://tintavo5:secret@127.0.0.1:1/history")
        << QStringLiteral("[History] Database: holds a password");
    QTest::newRow("history off") << QStringList{QStringLiteral("--history")}
                                 << QStringLiteral("off") << QStringLiteral("is off");
}

void RunHistoryTest::historyRequestsThatCannotBeFollowed() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, database);
    QFETCH(QString, told);
    Line line(database);
    Recorder asked(Recorder::on(line, arguments));
    QVERIFY(asked.waitForEnd());
    QCOMPARE(asked.exitCode(), 2);
    QVERIFY2(asked.errors().contains(told), qPrintable(asked.errors()));
    QVERIFY(!asked.errors().contains(QStringLiteral("secret")));
}

QTEST_GUILESS_MAIN(RunHistoryTest)
#include "tst_runhistory.moc"
