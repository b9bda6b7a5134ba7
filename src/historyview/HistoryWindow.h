#pragma once

#include "history/HistoryQuestion.h"
#include "history/HistorySettings.h"
#include "historyview/HistoryTable.h"
#include "station/Failure.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;

namespace ui {
class PopupService;
}

namespace historyview {

class TrendChart;

// The trends a quality engineer follows from run to run, in the order the window offers them.
constexpr int TrendCount = 5;

// File > Run History...: the runs of the history in a table, filtered by date span, sensor and
// product parameter, and a trend chart of one figure per run for what the table shows; a run's
// data files open in the review window; the table exports as a tab-separated file and the chart as
// PNG, PDF or SVG. The database is asked on a thread of its own: the window never waits for it.
class HistoryWindow : public QMainWindow {
    Q_OBJECT
public:
    HistoryWindow(ui::PopupService& popups, const history::DatabaseTarget& target,
                  QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Puts the filter in the window's fields and asks the database again.
    void showRuns(const history::HistoryFilter& filter);
    // Asks again with the window's fields.
    void refresh();
    history::HistoryFilter filter() const;

    const std::vector<history::HistoryRow>& rows() const { return m_table->rows(); }
    QTableView* tableView() const { return m_view; }
    TrendChart* chart() const { return m_chart; }
    void chooseTrend(int trend);
    QString statusText() const;

    // The table as tab-separated lines, as --history prints it.
    station::Done exportTable(const QString& path) const;
    station::Done exportChart(const QString& path);
    // Opens the data files of the run of table row `row` in a review window.
    void openRunFiles(int row);

Q_SIGNALS:
    // The table holds the answer to the last question (or its problem is shown).
    void answered();

private:
    void takeAnswer();
    void showTrend();
    void askExportTable();
    void askExportChart();
    // Asks where to put an export, writes it there, and tells the operator when it fails.
    void askExport(const QString& title, const QString& defaultName, const QString& failure,
                   const std::function<station::Done(const QString&)>& write);

    ui::PopupService& m_popups;
    history::HistoryQuestion m_question;
    HistoryTable* m_table = nullptr;
    QTableView* m_view = nullptr;
    TrendChart* m_chart = nullptr;
    QCheckBox* m_useSince = nullptr;
    QDateEdit* m_since = nullptr;
    QCheckBox* m_useUntil = nullptr;
    QDateEdit* m_until = nullptr;
    QLineEdit* m_sensor = nullptr;
    QLineEdit* m_parameter = nullptr;
    QComboBox* m_trend = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace historyview
