/*
 * Turns the history options of a command line into one request and carries that request out.
 * HistoryOptions adds its options to the program's parser when constructed, which must happen
 * before the parser processes the arguments; read then checks how they combine and fills a
 * HistoryRequest. answerHistoryRequest reads the settings, opens the database and either imports a
 * directory or prints the matching rows, handing its text to two callbacks.
 */
#include "history/HistoryCommand.h"

#include "history/HistoryImport.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace history {

namespace {

constexpr auto DateFormat = "yyyy-MM-dd";

station::Failure badOption(const QString& what) {
    return {station::Failure::Code::BadValue, {}, what};
}

// The option's date, none when it is not given.
station::Result<std::optional<QDate>> dateOf(const QCommandLineParser& parser,
                                             const QCommandLineOption& option) {
    // An absent option is a success holding an empty optional, so a caller tests the result first
    // and the optional afterwards. Only a date that was given and cannot be read fails: 2024-02-30
    // has the right shape but names no real day, so it is refused.
    if (!parser.isSet(option))
        return std::optional<QDate>();
    const QDate date = QDate::fromString(parser.value(option), QLatin1String(DateFormat));
    if (!date.isValid())
        return badOption(QStringLiteral("--%1 takes a date YYYY-MM-DD, not \"%2\"")
                             .arg(option.names().first(), parser.value(option)));
    return std::optional<QDate>(date);
}

} // namespace

HistoryOptions::HistoryOptions(QCommandLineParser& parser)
    : m_history(QStringLiteral("history"),
                QStringLiteral("Prints the run history as tab-separated lines (a sensor of a run "
                               "each), from the database that section [History] of the station "
                               "settings names.")),
      m_since(QStringLiteral("since"),
              QStringLiteral("With --history: runs started on or after <date> (UTC)."),
              QStringLiteral("YYYY-MM-DD")),
      m_until(QStringLiteral("until"),
              QStringLiteral("With --history: runs started on or before <date> (UTC)."),
              QStringLiteral("YYYY-MM-DD")),
      m_sensor(QStringLiteral("sensor"), QStringLiteral("With --history: only sensor <name>."),
               QStringLiteral("name")),
      m_parameter(QStringLiteral("parameter"),
                  QStringLiteral("With --history: only runs with a product parameter <text>."),
                  QStringLiteral("text")),
      m_import(QStringLiteral("history-import"),
               QStringLiteral("Enters the runs recorded in the data files below <dir> in the run "
                              "history, each once, and says how many it took."),
               QStringLiteral("dir")) {
    parser.addOptions({m_history, m_since, m_until, m_sensor, m_parameter, m_import});
}

station::Result<HistoryRequest> HistoryOptions::read(const QCommandLineParser& parser) const {
    HistoryRequest request;
    const bool filtered = parser.isSet(m_since) || parser.isSet(m_until) ||
                          parser.isSet(m_sensor) || parser.isSet(m_parameter);
    if (parser.isSet(m_history) && parser.isSet(m_import))
        return badOption(QStringLiteral("--history and --history-import go one at a time"));
    // A filter beside --history-import ends here too, since the check above has already refused
    // both commands together.
    if (filtered && !parser.isSet(m_history))
        return badOption(
            QStringLiteral("--since, --until, --sensor and --parameter need --history"));
    if (parser.isSet(m_import)) {
        request.kind = HistoryRequest::Kind::Import;
        request.importDirectory = parser.value(m_import);
        if (!QFileInfo(request.importDirectory).isDir())
            return station::Failure{
                station::Failure::Code::CannotRead, request.importDirectory,
                QStringLiteral("the directory \"%1\" does not exist").arg(request.importDirectory)};
        request.importDirectory = QFileInfo(request.importDirectory).absoluteFilePath();
        return request;
    }
    // Neither command was given, so the request keeps Kind::None. The caller must check for that,
    // because answerHistoryRequest takes every kind but Import for a query.
    if (!parser.isSet(m_history))
        return request;
    request.kind = HistoryRequest::Kind::Query;
    const station::Result<std::optional<QDate>> since = dateOf(parser, m_since);
    if (!since)
        return since.failure();
    const station::Result<std::optional<QDate>> until = dateOf(parser, m_until);
    if (!until)
        return until.failure();
    request.filter.since = *since;
    request.filter.until = *until;
    request.filter.sensor = parser.value(m_sensor);
    request.filter.parameter = parser.value(m_parameter);
    return request;
}

int answerHistoryRequest(const HistoryRequest& request, const QString& settingsDirectory,
                         const QString& stationDirectory,
                         const std::function<void(const QString&)>& out,
                         const std::function<void(const QString&)>& err) {
    const HistorySettingsReading reading = readHistorySettings(settingsDirectory, stationDirectory);
    // Problems are told even when the reading is usable, so a successful exit code can still come
    // with lines on `err`.
    for (const QString& problem : reading.problems)
        err(problem);
    if (!reading.ok())
        return HistoryExitFailed;
    if (!reading.target.enabled()) {
        err(QStringLiteral("the run history is off ([History] Database=off)"));
        return HistoryExitFailed;
    }
    HistoryConnection connection;
    if (const station::Done opened = connection.open(reading.target); !opened) {
        err(QStringLiteral("run history: ") + opened.failure().reason);
        return HistoryExitFailed;
    }
    if (request.kind == HistoryRequest::Kind::Import) {
        const ImportOutcome outcome =
            importRecordedRuns(connection.database(), request.importDirectory);
        // first() relies on importReport returning at least one line. Files that could not be read
        // are listed on `err` and leave the exit code at success; only outcome.problem turns it
        // into a failure.
        const QStringList lines = importReport(outcome);
        out(lines.first());
        for (const QString& line : lines.mid(1))
            err(line);
        return outcome.problem.isEmpty() ? HistoryExitOk : HistoryExitFailed;
    }
    // Printed in pieces as the rows are read: a hundred thousand lines never wait in one text.
    constexpr qsizetype PieceSize = 1 << 16;
    QString piece = historyHeaderLine();
    const station::Done asked =
        queryHistory(connection.database(), request.filter, [&](HistoryRow&& row) {
            // The size is tested before a row is added, so a piece can pass the limit by about one
            // row. With a header of 100 characters and rows of 200, each row adds 201: after 326
            // rows the piece has 65626, and row 327 sends it out and starts the next one. No line
            // break is put between two pieces, so `out` has to end each text it gets with one.
            if (piece.size() > PieceSize) {
                out(piece);
                piece.clear();
            } else {
                piece += u'\n';
            }
            piece += historyLine(row);
        });
    // The piece is never empty here: it holds at least the header or the row that started it. It
    // goes out before the failure check, so rows read before an error are still printed.
    out(piece);
    if (!asked) {
        err(QStringLiteral("run history: ") + asked.failure().reason);
        return HistoryExitFailed;
    }
    return HistoryExitOk;
}

} // namespace history
