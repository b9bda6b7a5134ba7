#include "review/ReviewWindow.h"

#include "record/RecordFigures.h"
#include "record/SpanExport.h"
#include "review/PictureExport.h"
#include "review/RunChart.h"
#include "ui/charts/ControlChart.h"
#include "ui/popups/PopupService.h"

#include <QAction>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace review {

using station::DataItem;
using station::SummaryKey;

namespace {

const QString WindowTitle = QStringLiteral("Recorded Runs");
const QString DataFileTypes = QStringLiteral("*");
const QString ChartTypes = QStringLiteral("*.png *.pdf *.svg");
constexpr int FiguresPauseMs = 150;
constexpr int ControlChartHeight = 240;
constexpr int ControlChartPoints = 1200; // points drawn at most: past that, each run's extremes

// The figures a review shows, with their names.
struct ShownFigure {
    SummaryKey key;
    const char* name;
};
constexpr std::array<ShownFigure, 8> ShownFigures = {
    {{SummaryKey::Count, "count"},
     {SummaryKey::DeltaCMean, "mean"},
     {SummaryKey::DeltaCSd, "s"},
     {SummaryKey::DeltaCSdWithin, "s within"},
     {SummaryKey::Cpk, "Cpk"},
     {SummaryKey::Ppk, "Ppk"},
     {SummaryKey::OutOfTolerance, "out of tolerance"},
     {SummaryKey::OutOfTolerancePercent, "%"}}};

QString figuresLine(const station::RunFigures& figures) {
    QStringList parts;
    for (const ShownFigure& shown : ShownFigures)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(shown.name),
                                             station::summaryText(figures, shown.key));
    QString line = parts.join(QStringLiteral(" · "));
    if (figures.count > 0 && figures.preliminary)
        line += QStringLiteral(" (preliminary: fewer than %1)").arg(figures.baselineCount);
    return line;
}

QString headerText(const record::RecordedRun& run) {
    const record::RecordHeader& header = run.header();
    QStringList lines;
    lines << QStringLiteral("Sensor: %1").arg(header.sensorName);
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        const station::ProductParameter& parameter = header.parameters.at(p - 1);
        if (!parameter.enabled)
            continue;
        lines << (parameter.prompt.isEmpty()
                      ? QStringLiteral("Parameter %1: %2").arg(p).arg(parameter.value)
                      : QStringLiteral("Parameter %1: %2 = %3")
                            .arg(p)
                            .arg(parameter.prompt, parameter.value));
    }
    lines << QStringLiteral("Setvalue for X s = %1 · Y i = %2 · INT M = %3")
                 .arg(header.setXs)
                 .arg(header.setYi)
                 .arg(header.setIntM);
    if (run.rowCount() > 0)
        lines << QStringLiteral("%1 rows, %2 to %3")
                     .arg(run.rowCount())
                     .arg(record::localDateTimeOf(run.rowTime(0))
                              .toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")),
                          record::localDateTimeOf(run.rowTime(run.rowCount() - 1))
                              .toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
    else
        lines << QStringLiteral("No rows yet.");
    return lines.join(u'\n');
}

QString itemName(int item) {
    // Items 15 and 16 share their caption.
    const QString caption = station::dataItemCaptions().at(item - 1);
    return item >= 15 ? QStringLiteral("%1 (item %2)").arg(caption).arg(item) : caption;
}

} // namespace

bool isShownByDefault(DataItem item) {
    return item == DataItem::DeltaC || item == DataItem::Xs || item == DataItem::Yi ||
           item == DataItem::IntM;
}

ReviewWindow::ReviewWindow(ui::PopupService& popups, ToleranceLookup toleranceOf, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_popups(popups), m_toleranceOf(std::move(toleranceOf)) {
    setObjectName(QStringLiteral("REVIEW_WINDOW"));
    setWindowTitle(WindowTitle);
    buildMenus();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    m_sections = new QWidget;
    m_sections->setAutoFillBackground(true);
    m_sectionLayout = new QVBoxLayout(m_sections);
    m_sectionLayout->addStretch(1);
    scroll->setWidget(m_sections);
    setCentralWidget(scroll);
    resize(900, 760);

    m_figuresPause.setSingleShot(true);
    m_figuresPause.setInterval(FiguresPauseMs);
    connect(&m_figuresPause, &QTimer::timeout, this, &ReviewWindow::updateFigures);
    connect(&m_span, &TimeSpan::spanChanged, this, [this] {
        m_figuresPause.start();
        updateStatus();
    });
    connect(&m_span, &TimeSpan::cursorChanged, this, &ReviewWindow::updateCursorTexts);
}

ReviewWindow::~ReviewWindow() = default;

void ReviewWindow::buildMenus() {
    const auto addItem = [this](QMenu* menu, const QString& caption, auto slot) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    ReviewMenus& m = m_menus;
    m.file = menuBar()->addMenu(tr("&File"));
    m.open = addItem(m.file, tr("&Open Data Files..."), &ReviewWindow::openTriggered);
    m.reload = addItem(m.file, tr("&Reload"), &ReviewWindow::reloadFiles);
    m.reload->setShortcut(QKeySequence::Refresh);
    m.file->addSeparator();
    m.exportCharts = addItem(m.file, tr("Export &Charts..."), &ReviewWindow::exportChartsTriggered);
    m.exportSpan =
        addItem(m.file, tr("Export &Span as Data File..."), &ReviewWindow::exportSpanTriggered);
    m.file->addSeparator();
    m.close = addItem(m.file, tr("C&lose"), &QWidget::close);

    m.view = menuBar()->addMenu(tr("&View"));
    m.wholeRun = m.view->addAction(tr("&Whole Run"));
    connect(m.wholeRun, &QAction::triggered, &m_span, &TimeSpan::showWhole);
    m.view->addSeparator();
    for (int item = 1; item <= station::DataItemCount; ++item) {
        QAction* shown = m.view->addAction(itemName(item));
        shown->setCheckable(true);
        shown->setChecked(isShownByDefault(DataItem(item)));
        connect(shown, &QAction::toggled, this, [this] {
            for (const auto& section : m_files)
                rebuildCharts(*section);
        });
        m.items.at(item - 1) = shown;
    }
}

QStringList ReviewWindow::openFiles(const QStringList& paths) {
    QStringList failures;
    for (const QString& path : paths) {
        auto file = std::make_unique<ReviewedFile>();
        if (const station::Done read = file->read(path); !read) {
            failures << read.failure().reason;
            continue;
        }
        addSection(std::move(file));
    }
    updateWholeSpan(false);
    m_span.showWhole();
    updateFigures();
    updateCursorTexts();
    updateStatus();
    return failures;
}

void ReviewWindow::addSection(std::unique_ptr<ReviewedFile> file) {
    auto section = std::make_unique<FileSection>();
    FileSection& s = *section;
    if (m_toleranceOf)
        file->tolerance = m_toleranceOf(file->run.header().sensorName).value_or(0);
    file->rules = m_rules;
    file->updateFigures();
    s.data = std::move(file);
    auto* box = new QGroupBox(QFileInfo(s.data->run.path()).fileName(), m_sections);
    s.box = box;
    auto* layout = new QVBoxLayout(box);
    auto* top = new QHBoxLayout;
    s.header = new QLabel(box);
    s.header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(s.header, 1);
    auto* toleranceForm = new QFormLayout;
    s.tolerance = new QSpinBox(box);
    s.tolerance->setRange(0, std::numeric_limits<qint16>::max());
    s.tolerance->setValue(s.data->tolerance);
    s.tolerance->setToolTip(tr("The data file does not hold the tolerance: the station's, or as "
                               "set here."));
    toleranceForm->addRow(tr("Delta C tolerance"), s.tolerance);
    top->addLayout(toleranceForm);
    layout->addLayout(top);
    s.problems = new QLabel(box);
    s.problems->setWordWrap(true);
    s.problems->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(s.problems);
    s.figures = new QLabel(box);
    s.figures->setWordWrap(true);
    layout->addWidget(s.figures);
    s.cursor = new QLabel(box);
    s.cursor->setWordWrap(true);
    layout->addWidget(s.cursor);
    s.controlChart = new ui::ControlChart(box);
    s.controlChart->setAxisName(tr("Delta C"));
    s.controlChart->setMinimumHeight(ControlChartHeight);
    layout->addWidget(s.controlChart);
    s.chartLayout = new QVBoxLayout;
    layout->addLayout(s.chartLayout);
    m_sectionLayout->insertWidget(m_sectionLayout->count() - 1, box);

    const int index = int(m_files.size());
    connect(s.tolerance, &QSpinBox::valueChanged, this,
            [this, index](int value) { setTolerance(index, value); });
    m_files.push_back(std::move(section));
    showFileTexts(s);
    rebuildCharts(s);
}

void ReviewWindow::rebuildCharts(FileSection& section) {
    for (RunChart* chart : section.charts)
        delete chart;
    section.charts.clear();
    // Delta C first, with its tolerance; then the others in the items' order.
    std::vector<int> items = section.data->run.columnItems();
    std::stable_partition(items.begin(), items.end(),
                          [](int item) { return item == int(DataItem::DeltaC); });
    for (const int item : items) {
        if (!m_menus.items.at(item - 1)->isChecked())
            continue;
        auto* chart = new RunChart(*section.data, DataItem(item), m_span, section.box);
        section.chartLayout->addWidget(chart);
        section.charts.push_back(chart);
    }
}

void ReviewWindow::fitHeightToContent(int maximum) {
    const int frame = height() - centralWidget()->height();
    resize(width(), std::min(maximum, m_sections->sizeHint().height() + frame + 4));
}

void ReviewWindow::showFileTexts(FileSection& section) {
    section.header->setText(headerText(section.data->run));
    const QStringList problems = section.data->problemLines();
    section.problems->setText(problems.join(u'\n'));
    section.problems->setVisible(!problems.isEmpty());
    const bool deltaC = section.data->run.columnOf(DataItem::DeltaC) >= 0;
    if (!deltaC)
        section.figures->setText(tr("No figures: the file holds no Delta C."));
    section.controlChart->setVisible(deltaC);
}

void ReviewWindow::reloadFiles() {
    const bool wholeShown =
        m_span.from() <= m_span.wholeFirst() && m_span.to() >= m_span.wholeEnd();
    QStringList failures;
    for (const auto& section : m_files) {
        if (const station::Done read = section->data->reload(); !read)
            failures << read.failure().reason;
        showFileTexts(*section);
        rebuildCharts(*section);
    }
    updateWholeSpan(wholeShown);
    updateFigures();
    updateStatus();
    if (!failures.isEmpty())
        m_popups.message(WindowTitle, failures.join(u'\n'));
}

void ReviewWindow::updateWholeSpan(bool followGrowth) {
    double first = std::numeric_limits<double>::max();
    double end = std::numeric_limits<double>::lowest();
    for (const auto& section : m_files) {
        const record::RecordedRun& run = section->data->run;
        if (run.rowCount() == 0)
            continue;
        first = std::min(first, run.firstPosition());
        end = std::max(end, run.endPosition());
    }
    if (first > end)
        first = end = 0;
    m_span.setWhole(first, end);
    if (followGrowth)
        m_span.showWhole();
    else
        m_span.show(m_span.from(), m_span.to());
}

std::pair<qint64, qint64> ReviewWindow::rowsInView(int file) const {
    const record::RecordedRun& run = this->file(file).run;
    return {run.firstRowAtOrAfter(m_span.from()), run.firstRowAtOrAfter(m_span.to())};
}

station::RunFigures ReviewWindow::figuresInView(int file) const {
    const auto [first, end] = rowsInView(file);
    const ReviewedFile& data = this->file(file);
    if (first == 0 && end == data.run.rowCount())
        return data.wholeFigures;
    return record::figuresOfRows(data.run, first, end, data.tolerance, data.rules);
}

QString ReviewWindow::figuresText(int file) const {
    const ReviewedFile& data = this->file(file);
    if (data.run.columnOf(DataItem::DeltaC) < 0)
        return tr("No figures: the file holds no Delta C.");
    return tr("Whole file: %1\nIn view: %2")
        .arg(figuresLine(data.wholeFigures), figuresLine(figuresInView(file)));
}

void ReviewWindow::updateFigures() {
    for (int f = 0; f < fileCount(); ++f) {
        m_files[std::size_t(f)]->figures->setText(figuresText(f));
        updateControlChart(f);
    }
}

void ReviewWindow::updateControlChart(int file) {
    const ReviewedFile& data = this->file(file);
    const auto [first, end] = rowsInView(file);
    m_files.at(std::size_t(file))
        ->controlChart->setChart(
            station::chartLinesOf(data.wholeFigures),
            record::chartPointsOf(data.run, data.chart, first, end, ControlChartPoints),
            data.rules.rules.contains(station::RunRule::Ewma));
}

void ReviewWindow::setRuleSettings(const station::RuleSettings& rules) {
    m_rules = rules;
    for (const auto& section : m_files) {
        section->data->rules = rules;
        section->data->updateFigures();
    }
    updateFigures();
}

const ui::ControlChart* ReviewWindow::controlChart(int file) const {
    return m_files.at(std::size_t(file))->controlChart;
}

void ReviewWindow::setTolerance(int file, qint32 tolerance) {
    FileSection& section = *m_files.at(std::size_t(file));
    section.data->tolerance = tolerance;
    if (section.tolerance->value() != tolerance)
        section.tolerance->setValue(tolerance);
    section.data->updateFigures();
    section.figures->setText(figuresText(file));
    updateControlChart(file);
    for (RunChart* chart : section.charts)
        chart->update();
}

std::optional<qint64> ReviewWindow::rowAtCursor(int file) const {
    const record::RecordedRun& run = this->file(file).run;
    if (!m_span.hasCursor() || run.rowCount() == 0)
        return std::nullopt;
    // The nearer of the rows on either side of the cursor.
    const qint64 after = std::min(run.firstRowAtOrAfter(m_span.cursor()), run.rowCount() - 1);
    if (after > 0 &&
        m_span.cursor() - run.rowPosition(after - 1) < run.rowPosition(after) - m_span.cursor())
        return after - 1;
    return after;
}

QString ReviewWindow::cursorText(int file) const {
    const std::optional<qint64> row = rowAtCursor(file);
    if (!row)
        return tr("Move the pointer over a chart to read a record.");
    const record::RecordedRun& run = this->file(file).run;
    QStringList parts;
    parts << tr("Record %1 (line %2)").arg(*row + 1).arg(run.lineOfRow(*row))
          << record::localDateTimeOf(run.rowTime(*row))
                 .toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    for (std::size_t c = 0; c < run.columnItems().size(); ++c)
        parts << QStringLiteral("%1 %2")
                     .arg(itemName(run.columnItems()[c]))
                     .arg(run.value(int(c), *row));
    return parts.join(QStringLiteral(" · "));
}

void ReviewWindow::updateCursorTexts() {
    for (int f = 0; f < fileCount(); ++f)
        m_files[std::size_t(f)]->cursor->setText(cursorText(f));
}

void ReviewWindow::updateStatus() {
    const QString format = QStringLiteral("MM-dd-yyyy HH:mm:ss");
    qint64 rows = 0;
    for (const auto& section : m_files)
        rows += section->data->run.rowCount();
    statusBar()->showMessage(
        tr("%1 files, %2 rows · in view %3 to %4 · wheel: zoom, drag: pan, double click: whole "
           "run")
            .arg(fileCount())
            .arg(rows)
            .arg(record::localDateTimeOf(record::LocalSeconds(m_span.from())).toString(format),
                 record::localDateTimeOf(record::LocalSeconds(m_span.to())).toString(format)));
}

QList<RunChart*> ReviewWindow::charts() const {
    QList<RunChart*> all;
    for (const auto& section : m_files)
        for (RunChart* chart : section->charts)
            all << chart;
    return all;
}

station::Done ReviewWindow::exportCharts(const QString& path) {
    return exportPicture(*m_sections, path, WindowTitle);
}

station::Done ReviewWindow::exportSpan(int file, const QString& path) const {
    const auto [first, end] = rowsInView(file);
    return record::writeSpan(this->file(file).run, first, end, path);
}

void ReviewWindow::openTriggered() {
    ui::FileSelectRequest request;
    request.title = tr("Open Data Files");
    request.typeList = DataFileTypes;
    request.allowMakeDirectory = false;
    const QStringList paths = m_popups.selectFiles(request);
    if (paths.isEmpty())
        return;
    const QStringList failures = openFiles(paths);
    if (!failures.isEmpty())
        m_popups.message(WindowTitle, failures.join(u'\n'));
}

void ReviewWindow::exportChartsTriggered() {
    ui::FileSelectRequest request;
    request.title = tr("Export Charts");
    request.defaultName = QStringLiteral("charts.png");
    request.typeList = ChartTypes;
    request.forSaving = true;
    const std::optional<QString> path = m_popups.selectFile(request);
    if (!path)
        return;
    if (const station::Done exported = exportCharts(*path); !exported)
        m_popups.message(WindowTitle,
                         tr("%1 could not be exported: %2").arg(*path, exported.failure().reason));
}

void ReviewWindow::exportSpanTriggered() {
    for (int f = 0; f < fileCount(); ++f) {
        const QFileInfo source(file(f).run.path());
        ui::FileSelectRequest request;
        request.title = tr("Export the Span in View of %1").arg(source.fileName());
        request.startDirectory = source.absolutePath();
        request.defaultName =
            source.completeBaseName() + QStringLiteral("_span.") + source.suffix();
        request.forSaving = true;
        const std::optional<QString> path = m_popups.selectFile(request);
        if (!path)
            continue;
        if (const station::Done written = exportSpan(f, *path); !written)
            m_popups.message(
                WindowTitle,
                tr("%1 could not be written: %2").arg(*path, written.failure().reason));
    }
}

} // namespace review

#include "moc_ReviewWindow.cpp"
