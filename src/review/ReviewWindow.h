#pragma once

#include "review/ReviewedFile.h"
#include "review/TimeSpan.h"
#include "station/Failure.h"
#include "station/StationState.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSpinBox;
class QVBoxLayout;

namespace ui {
class ControlChart;
class PopupService;
} // namespace ui

namespace review {

class RunChart;

// The Delta C tolerance a sensor of this name has in the station, when it knows one: a data file
// does not hold it.
using ToleranceLookup = std::function<std::optional<qint32>(const QString& sensorName)>;

// The menus of the review window, with the items it addresses.
struct ReviewMenus {
    QMenu* file = nullptr;
    QAction* open = nullptr;
    QAction* reload = nullptr;
    QAction* exportCharts = nullptr;
    QAction* exportSpan = nullptr;
    QAction* close = nullptr;
    QMenu* view = nullptr;
    QAction* wholeRun = nullptr;
    std::array<QAction*, station::DataItemCount> items{}; // shows the charts of item i + 1
};

// Recorded runs under review: for each data file its header, what was left out of it, its figures
// (whole file and span in view), the values at the cursor and a chart of each shown item, all on
// one time axis.
class ReviewWindow : public QMainWindow {
    Q_OBJECT
public:
    ReviewWindow(ui::PopupService& popups, ToleranceLookup toleranceOf, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    // Opens the files beside those already open; returns a message for each that could not be
    // read (the others are shown).
    QStringList openFiles(const QStringList& paths);
    // Reads what was appended to each file since (a file still being written).
    void reloadFiles();

    // The charts of every file as a picture: PNG, PDF or SVG by the name's suffix. False with the
    // reason in `error`.
    station::Done exportCharts(const QString& path);
    // The span in view of file `file` as a data file of its own.
    station::Done exportSpan(int file, const QString& path) const;

    int fileCount() const { return int(m_files.size()); }
    const ReviewedFile& file(int file) const { return *m_files.at(std::size_t(file))->data; }
    TimeSpan& timeSpan() { return m_span; }
    // Rows [first, end) of a file that lie in the span in view.
    std::pair<qint64, qint64> rowsInView(int file) const;
    station::RunFigures figuresInView(int file) const;
    // The row the cursor stands on in a file, or none while there is no cursor or no row.
    std::optional<qint64> rowAtCursor(int file) const;
    void setTolerance(int file, qint32 tolerance);
    // The rules that judge the files (the station's), for the files open and those opened later.
    void setRuleSettings(const station::RuleSettings& rules);
    // The control charts of a file: its rows in view, judged over the whole file.
    const ui::ControlChart* controlChart(int file) const;
    const ReviewMenus& menus() const { return m_menus; }
    // Makes the window as tall as its files and charts need, up to `maximum` pixels.
    void fitHeightToContent(int maximum);
    QList<RunChart*> charts() const;
    // The text shown for a file's cursor readout and figures (for tests and screenshots).
    QString cursorText(int file) const;
    QString figuresText(int file) const;

private:
    struct FileSection {
        std::unique_ptr<ReviewedFile> data;
        QWidget* box = nullptr;
        QLabel* header = nullptr;
        QSpinBox* tolerance = nullptr;
        QLabel* problems = nullptr;
        QLabel* figures = nullptr;
        QLabel* cursor = nullptr;
        ui::ControlChart* controlChart = nullptr;
        QVBoxLayout* chartLayout = nullptr;
        std::vector<RunChart*> charts;
    };

    void buildMenus();
    void addSection(std::unique_ptr<ReviewedFile> file);
    void rebuildCharts(FileSection& section);
    void showFileTexts(FileSection& section);
    void updateWholeSpan(bool followGrowth);
    void updateFigures();
    void updateControlChart(int file);
    void updateCursorTexts();
    void updateStatus();
    void openTriggered();
    void exportChartsTriggered();
    void exportSpanTriggered();

    ui::PopupService& m_popups;
    ToleranceLookup m_toleranceOf;
    station::RuleSettings m_rules;
    ReviewMenus m_menus;
    TimeSpan m_span;
    QWidget* m_sections = nullptr; // the charts' area: what export and screenshots show
    QVBoxLayout* m_sectionLayout = nullptr;
    std::vector<std::unique_ptr<FileSection>> m_files;
    // The figures of the span in view follow the span once it rests, so zooming stays smooth.
    QTimer m_figuresPause;
};

// The shown data items of a new review: Delta C, X s, Y i and INT M; the others on demand.
bool isShownByDefault(station::DataItem item);

} // namespace review
