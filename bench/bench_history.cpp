// The run history at plant scale: 100,000 runs of 8 sensors, on SQLite and on a PostgreSQL server
// of its own. Prints how long `tintavo5-monitor --history --sensor NAME` takes (the whole program,
// its output read) and how long the Run History window takes to fill its table with the same
// rows (asked on its thread, shown, painted). Prints figures.
//   bench_history [runs]     (100000 by default)

#include "PostgresServer.h"
#include "history/HistoryStore.h"
#include "historyview/HistoryWindow.h"
#include "model/StationSettings.h"
#include "ui/popups/ScriptedPopupService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

// CPU seconds of this process (every thread) or of its children that ended: on a busy machine the
// wall time says more about the neighbours than about the work.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
    void take(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

constexpr int Sensors = 8;
constexpr int Lots = 50;
constexpr int Repeats = 3;
const QString AskedSensor = QStringLiteral("Line 3");

// Fills the tables in a few statements that the database runs itself: a run a minute, eight
// sensors each with a whole summary text, figures that vary from run to run.
QString fill(QSqlDatabase& database, int runs) {
    station::RunFigures sample;
    sample.count = 600;
    sample.deltaCMean = 4.2;
    sample.cpk = 1.4;
    sample.ppk = 1.1;
    const QString summary = QString::fromUtf8(station::summaryFileContents(sample));
    const QString series =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i "
                       "< %1) ")
            .arg(runs);
    QString slots = QStringLiteral("SELECT 1 AS slot");
    for (int s = 2; s <= Sensors; ++s)
        slots += QStringLiteral(" UNION ALL SELECT %1").arg(s);
    QString figureColumns;
    for (station::SummaryKey figure : history::QueriedFigures)
        figureColumns += QStringLiteral(", ") + history::figureColumn(figure);
    const QStringList statements = {
        series + QStringLiteral(
                     "INSERT INTO run (id, run_key, station, program, host, pid, start_ms, end_ms, "
                     "ended, mode, record_interval, configuration, parameters) SELECT i, "
                     "'bench-' || i, 'line' || (i % 4), 'tintavo5-recorder', 'bench', 0, "
                     "1767225600000 + CAST(i AS BIGINT) * 60000, 1767225600000 + CAST(i AS "
                     "BIGINT) * 60000 + 50000, 'stopped', 1, 0, '/etc/tintavo5-monitor/line.cfg', "
                     "'Lot-' || (i % %1) FROM n")
                     .arg(Lots),
        QStringLiteral("INSERT INTO run_parameter (run_id, number, caption, value) SELECT id, 1, "
                       "'', 'Lot-' || (id % %1) FROM run")
            .arg(Lots),
        QStringLiteral("INSERT INTO run_sensor (run_id, slot, name, link, identification, set_xs, "
                       "set_yi, set_intm, tolerance, data_file, rows_written, rows_lost, "
                       "summary%1) SELECT r.id, s.slot, 'Line ' || s.slot, '10.0.4.2' || s.slot "
                       "|| ':10001', 'TINTAVO5 S/N 04' || s.slot, 512, 480, 300, 10, "
                       "'/srv/tintavo5-monitor/line/' || r.id || '_Line ' || s.slot || '.dat', "
                       "600, 0, ?, 600, 4 + (r.id % 7) * 0.25, 0.9 + (r.id % 60) * 0.01, "
                       "0.7 + (r.id % 50) * 0.01, (r.id % 9) * 0.5, r.id % 3 FROM run r CROSS "
                       "JOIN (%2) s")
            .arg(figureColumns, slots),
    };
    for (const QString& statement : statements) {
        QSqlQuery query(database);
        query.prepare(statement);
        if (statement.contains(u'?'))
            query.addBindValue(summary);
        if (!query.exec())
            return query.lastError().text();
    }
    // As the server's autovacuum would by now: its index-only scans need the visibility map.
    QSqlQuery(database).exec(history::dialectOf(database) == history::Dialect::Postgres
                                 ? QStringLiteral("VACUUM ANALYZE")
                                 : QStringLiteral("ANALYZE"));
    return {};
}

// The whole program, its output read: the best of a few.
Timing programSeconds(const QString& program, const QString& directory, int* lines) {
    Timing best;
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        QProcess process;
        QElapsedTimer timer;
        const double cpu = cpuSeconds(RUSAGE_CHILDREN);
        timer.start();
        process.start(program,
                      {QStringLiteral("--program-dir"), directory, QStringLiteral("--history"),
                       QStringLiteral("--sensor"), AskedSensor});
        QByteArray output;
        while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
            process.waitForReadyRead(1000);
            output += process.readAllStandardOutput();
        }
        process.waitForFinished();
        best.take(timer.elapsed() / 1000.0, cpuSeconds(RUSAGE_CHILDREN) - cpu);
        *lines = int(output.count('\n')) - 1;
        if (process.exitCode() != 0)
            std::printf("  %s failed: %s\n", qPrintable(program),
                        process.readAllStandardError().constData());
    }
    return best;
}

// The window's table: asked, filled, painted.
Timing windowSeconds(const history::DatabaseTarget& target, int* rows) {
    ui::ScriptedPopupService popups;
    historyview::HistoryWindow window(popups, target);
    window.show();
    QApplication::processEvents();
    Timing best;
    history::HistoryFilter filter;
    filter.sensor = AskedSensor;
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        QSignalSpy answered(&window, &historyview::HistoryWindow::answered);
        QElapsedTimer timer;
        const double cpu = cpuSeconds(RUSAGE_SELF);
        timer.start();
        window.showRuns(filter);
        answered.wait(60000);
        window.tableView()->viewport()->repaint();
        best.take(timer.elapsed() / 1000.0, cpuSeconds(RUSAGE_SELF) - cpu);
        *rows = window.tableView()->model()->rowCount();
    }
    return best;
}

void measure(const QString& name, const QString& database, const QString& passwordFile, int runs) {
    QTemporaryDir station;
    QSettings settings(model::StationSettings::filePath(station.path()), QSettings::IniFormat);
    settings.setValue(QStringLiteral("History/Database"), database);
    if (!passwordFile.isEmpty())
        settings.setValue(QStringLiteral("History/PasswordFile"), passwordFile);
    settings.sync();
    const history::DatabaseTarget target =
        history::readHistorySettings(station.path(), station.path()).target;
    QElapsedTimer timer;
    timer.start();
    {
        history::HistoryConnection connection;
        const station::Done opened = connection.open(target);
        const QString problem =
            opened ? fill(connection.database(), runs) : opened.failure().reason;
        if (!problem.isEmpty()) {
            std::printf("%-11s cannot be filled: %s\n", qPrintable(name), qPrintable(problem));
            return;
        }
    }
    std::printf("%-11s %d runs x %d sensors entered in %.1f s\n", qPrintable(name), runs, Sensors,
                timer.elapsed() / 1000.0);
    int lines = 0;
    const Timing monitor = programSeconds(QStringLiteral(TINTAVO5_MONITOR), station.path(), &lines);
    std::printf("  tintavo5-monitor --history --sensor \"%s\": %d lines in %.3f s (CPU %.3f s)\n",
                qPrintable(AskedSensor), lines, monitor.wall, monitor.cpu);
    const Timing recorder =
        programSeconds(QStringLiteral(TINTAVO5_RECORDER), station.path(), &lines);
    std::printf("  tintavo5-recorder --history --sensor \"%s\": %d lines in %.3f s (CPU %.3f s)\n",
                qPrintable(AskedSensor), lines, recorder.wall, recorder.cpu);
    int rows = 0;
    const Timing window = windowSeconds(target, &rows);
    std::printf(
        "  Run History window, sensor \"%s\": %d rows in the table in %.3f s (CPU %.3f s)\n",
        qPrintable(AskedSensor), rows, window.wall, window.cpu);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    std::printf("Run history: %d runs of %d sensors; the best of %d (targets: under 1 s)\n", runs,
                Sensors, Repeats);
    {
        QTemporaryDir files;
        measure(QStringLiteral("SQLite"), files.filePath(QStringLiteral("history.sqlite")), {},
                runs);
    }
    PostgresServer server;
    if (!server.start() || !server.createDatabase(QStringLiteral("history"))) {
        std::printf("PostgreSQL  left out: %s\n", qPrintable(server.skipReason()));
        return 0;
    }
    measure(QStringLiteral("PostgreSQL"), server.url(QStringLiteral("history")),
            server.passwordFile(), runs);
    return 0;
}
