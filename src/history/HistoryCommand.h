#pragma once

#include "history/HistoryStore.h"
#include "station/Failure.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCommandLineParser;

// --history and --history-import, the same for the station and the recorder.
namespace history {

struct HistoryRequest {
    enum class Kind { None, Query, Import };
    Kind kind = Kind::None;
    HistoryFilter filter;
    QString importDirectory;
};

// The options, added to a program's parser.
class HistoryOptions {
public:
    explicit HistoryOptions(QCommandLineParser& parser);
    // What the command line asks of the history; a problem (a bad date, a filter without
    // --history, a missing directory) when it cannot be followed.
    station::Result<HistoryRequest> read(const QCommandLineParser& parser) const;

private:
    QCommandLineOption m_history;
    QCommandLineOption m_since;
    QCommandLineOption m_until;
    QCommandLineOption m_sensor;
    QCommandLineOption m_parameter;
    QCommandLineOption m_import;
};

// Exit codes of a history request: the database could not be asked, or the request is wrong.
constexpr int HistoryExitOk = 0;
constexpr int HistoryExitFailed = 2;

// Answers the request from the history that the station settings in settingsDirectory name:
// the lines of --history go to `out`, what the import took and could not read to `out` and `err`,
// problems to `err`. Returns the exit code.
int answerHistoryRequest(const HistoryRequest& request, const QString& settingsDirectory,
                         const QString& stationDirectory,
                         const std::function<void(const QString&)>& out,
                         const std::function<void(const QString&)>& err);

} // namespace history
