#include "historyview/HistoryWindow.h"

#include "historyview/TrendChart.h"
#include "review/PictureExport.h"
#include "review/ReviewWindow.h"
#include "station/WholeFile.h"
#include "ui/popups/PopupService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace historyview {

namespace {

const QString WindowTitle = QStringLiteral("Run History");

struct Trend {
    station::SummaryKey figure;
    const char* name;
    std::vector<TrendChart::Reference> references;
};

// The usual demands on capability: 1.33, and 1.0 at the least.
const std::vector<TrendChart::Reference> CapabilityDemands = {{1.33, QStringLiteral("1.33")},
                                                              {1.0, QStringLiteral("1.0")}};

const std::array<Trend, TrendCount>& trends() {
    static const std::array<Trend, TrendCount> all = {{
        {station::SummaryKey::Cpk, "Cpk", CapabilityDemands},
        {station::SummaryKey::Ppk, "Ppk", CapabilityDemands},
        {station::SummaryKey::DeltaCMean, "mean Delta C", {}},
        {station::SummaryKey::OutOfTolerancePercent, "% out of tolerance", {}},
        {station::SummaryKey::Alarms, "alarms", {}},
    }};
    return all;
}

int figureIndex(station::SummaryKey figure) {
    const auto at =
        std::find(history::QueriedFigures.begin(), history::QueriedFigures.end(), figure);
    return int(at - history::QueriedFigures.begin());
}

constexpr int RowHeight = 20;

} // namespace

HistoryWindow::HistoryWindow(ui::PopupService& popups, const history::DatabaseTarget& target,
                             QWidget* parent)
    : QMainWindow(parent), m_popups(popups), m_question(target) {
    setWindowTitle(WindowTitle + QStringLiteral(" — ") + target.displayName());
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open Run's Data Files"));
    QAction* exportTable = file->addAction(tr("Export &Table as Data File..."));
    QAction* exportChart = file->addAction(tr("Export &Chart..."));
    file->addSeparator();
    QAction* close = file->addAction(tr("&Close"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* filters = new QHBoxLayout;
    // The last month at first: a plant's whole history is more than anyone reads at once.
    m_useSince = new QCheckBox(tr("Since"), central);
    m_useSince->setChecked(true);
    m_since = new QDateEdit(QDate::currentDate().addMonths(-1), central);
    m_useUntil = new QCheckBox(tr("Until"), central);
    m_until = new QDateEdit(QDate::currentDate(), central);
    for (QDateEdit* date : {m_since, m_until}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_sensor = new QLineEdit(central);
    m_sensor->setPlaceholderText(tr("any sensor"));
    m_parameter = new QLineEdit(central);
    m_parameter->setPlaceholderText(tr("any product parameter"));
    auto* show = new QPushButton(tr("Show"), central);
    filters->addWidget(m_useSince);
    filters->addWidget(m_since);
    filters->addWidget(m_useUntil);
    filters->addWidget(m_until);
    filters->addWidget(new QLabel(tr("Sensor"), central));
    filters->addWidget(m_sensor);
    filters->addWidget(new QLabel(tr("Product parameter"), central));
    filters->addWidget(m_parameter);
    filters->addWidget(show);
    layout->addLayout(filters);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    m_table = new HistoryTable(this);
    m_view = new QTableView(splitter);
    m_view->setModel(m_table);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows of one height: the view never measures a hundred thousand of them.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(RowHeight);
    m_view->verticalHeader()->hide();
    auto* trendPane = new QWidget(splitter);
    auto* trendLayout = new QVBoxLayout(trendPane);
    trendLayout->setContentsMargins(0, 0, 0, 0);
    m_trend = new QComboBox(trendPane);
    for (const Trend& trend : trends())
        m_trend->addItem(tr(trend.name));
    trendLayout->addWidget(m_trend);
    m_chart = new TrendChart(trendPane);
    trendLayout->addWidget(m_chart, 1);
    splitter->addWidget(m_view);
    splitter->addWidget(trendPane);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    m_status = new QLabel(this);
    statusBar()->addWidget(m_status, 1);
    resize(1100, 720);

    connect(show, &QPushButton::clicked, this, &HistoryWindow::refresh);
    for (QLineEdit* field : {m_sensor, m_parameter})
        connect(field, &QLineEdit::returnPressed, this, &HistoryWindow::refresh);
    connect(m_trend, &QComboBox::currentIndexChanged, this, &HistoryWindow::showTrend);
    connect(m_view, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { openRunFiles(index.row()); });
    connect(open, &QAction::triggered, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid())
            openRunFiles(current.row());
    });
    connect(exportTable, &QAction::triggered, this, &HistoryWindow::askExportTable);
    connect(exportChart, &QAction::triggered, this, &HistoryWindow::askExportChart);
    connect(close, &QAction::triggered, this, &QWidget::close);
    connect(&m_question, &history::HistoryQuestion::answered, this, &HistoryWindow::takeAnswer);
}

HistoryWindow::~HistoryWindow() = default;

history::HistoryFilter HistoryWindow::filter() const {
    history::HistoryFilter filter;
    if (m_useSince->isChecked())
        filter.since = m_since->date();
    if (m_useUntil->isChecked())
        filter.until = m_until->date();
    filter.sensor = m_sensor->text().trimmed();
    filter.parameter = m_parameter->text().trimmed();
    return filter;
}

void HistoryWindow::showRuns(const history::HistoryFilter& filter) {
    m_useSince->setChecked(filter.since.has_value());
    if (filter.since)
        m_since->setDate(*filter.since);
    m_useUntil->setChecked(filter.until.has_value());
    if (filter.until)
        m_until->setDate(*filter.until);
    m_sensor->setText(filter.sensor);
    m_parameter->setText(filter.parameter);
    refresh();
}

void HistoryWindow::refresh() {
    m_status->setText(tr("Asking the run history..."));
    m_question.ask(filter());
}

QString HistoryWindow::statusText() const {
    return m_status->text();
}

void HistoryWindow::takeAnswer() {
    if (const QString problem = m_question.problem(); !problem.isEmpty()) {
        m_status->setText(tr("The run history cannot be asked: %1").arg(problem));
        Q_EMIT answered();
        return;
    }
    m_table->setRows(m_question.takeRows());
    m_status->setText(tr("%n sensor run(s)", nullptr, int(m_table->rows().size())));
    showTrend();
    Q_EMIT answered();
}

void HistoryWindow::chooseTrend(int trend) {
    m_trend->setCurrentIndex(trend);
    showTrend();
}

void HistoryWindow::showTrend() {
    const Trend& trend = trends().at(std::size_t(std::max(0, m_trend->currentIndex())));
    const std::size_t figure = std::size_t(figureIndex(trend.figure));
    std::vector<TrendChart::Point> points;
    for (const history::HistoryRow& row : m_table->rows())
        if (const std::optional<double>& value = row.figures[figure])
            points.push_back({row.startMs, *value});
    m_chart->setTrend(tr(trend.name), std::move(points), trend.references);
}

station::Done HistoryWindow::exportTable(const QString& path) const {
    QByteArray text = history::historyHeaderLine().toUtf8() + '\n';
    for (const history::HistoryRow& row : m_table->rows())
        text += history::historyLine(row).toUtf8() + '\n';
    return station::replaceFileWhole(path, text);
}

station::Done HistoryWindow::exportChart(const QString& path) {
    return review::exportPicture(*m_chart, path, WindowTitle);
}

void HistoryWindow::askExportTable() {
    askExport(tr("Export Table as Data File"), QStringLiteral("history.tsv"),
              tr("%1 could not be written: %2"),
              [this](const QString& path) { return exportTable(path); });
}

void HistoryWindow::askExportChart() {
    askExport(tr("Export Chart"), QStringLiteral("trend.png"), tr("%1 could not be exported: %2"),
              [this](const QString& path) { return exportChart(path); });
}

void HistoryWindow::askExport(const QString& title, const QString& defaultName,
                              const QString& failure,
                              const std::function<station::Done(const QString&)>& write) {
    ui::FileSelectRequest request;
    request.title = title;
    request.defaultName = defaultName;
    request.forSaving = true;
    const std::optional<QString> path = m_popups.selectFile(request);
    if (!path)
        return;
    if (const station::Done written = write(*path); !written)
        m_popups.message(WindowTitle, failure.arg(*path, written.failure().reason));
}

void HistoryWindow::openRunFiles(int row) {
    const auto& rows = m_table->rows();
    if (row < 0 || row >= int(rows.size()))
        return;
    const qint64 run = rows.at(std::size_t(row)).run;
    QStringList paths;
    QHash<QString, qint32> tolerances;
    for (const history::HistoryRow& each : rows)
        if (each.run == run && !each.dataFile.isEmpty()) {
            paths << each.dataFile;
            tolerances.insert(each.sensor, each.tolerance);
        }
    if (paths.isEmpty()) {
        m_popups.message(WindowTitle, tr("This run saved no data files."));
        return;
    }
    // The tolerances are the run's own, as the history keeps them.
    auto* window = new review::ReviewWindow(
        m_popups,
        [tolerances](const QString& sensor) -> std::optional<qint32> {
            if (tolerances.contains(sensor))
                return tolerances.value(sensor);
            return std::nullopt;
        },
        this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList failures = window->openFiles(paths);
    if (!failures.isEmpty())
        m_popups.message(WindowTitle, failures.join(u'\n'));
    if (window->fileCount() == 0) {
        delete window;
        return;
    }
    window->show();
}

} // namespace historyview

#include "moc_HistoryWindow.cpp"
