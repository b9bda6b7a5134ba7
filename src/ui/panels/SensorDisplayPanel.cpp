#include "ui/panels/SensorDisplayPanel.h"

#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"
#include "ui/controls/AlarmMarker.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {
namespace {

constexpr QSize PageSize; // sized by the tab control

QFont boldFont(QFont font, int pointSizeDelta = 0) {
    font.setBold(true);
    font.setPointSize(font.pointSize() + pointSizeDelta);
    return font;
}

// Two graphs of a page side by side.
void placeSideBySide(QWidget* page, XyGraph* left, XyGraph* right) {
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    layout->addWidget(left);
    layout->addWidget(right);
}

XyGraph* makeGraph(const char* name, const QString& xName, const QString& yName, QWidget* parent) {
    auto* graph = named(new XyGraph(parent), name);
    graph->setAxisNames(xName, yName);
    return graph;
}

// The indicator that tells the operator a sensor gave no reply.
TextIndicator* makeNoDataIndicator(const char* name, QWidget* parent) {
    auto* indicator = named(new TextIndicator(parent), name);
    indicator->setText(QObject::tr("NO DATA"));
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setFont(boldFont(indicator->font()));
    indicator->setTextBackground(NoDataColour);
    QPalette p = indicator->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    indicator->setPalette(p);
    indicator->hide();
    return indicator;
}

} // namespace

ChartPage::ChartPage(QWidget* parent)
    : ChildPanel("CHARTPAGEP", PageSize, parent),
      chart(named(new StripChart(this), "CHARTPAGEP_CHART")),
      reset(named(new QPushButton(tr("Reset"), this), "CHARTPAGEP_RESET")) {
    chart->setYAxisName(tr("Delta C"));
    reset->setAutoDefault(false);
    reset->setToolTip(tr("Clears this sensor's chart"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(chart, 1);
    layout->addWidget(reset, 0, Qt::AlignBottom);
}

XyPage1::XyPage1(QWidget* parent)
    : ChildPanel("XYPAGE1P", PageSize, parent),
      xsYi(makeGraph("XYPAGE1P_XS_YI", tr("X s"), tr("Y i"), this)),
      xsIntM(makeGraph("XYPAGE1P_XS_INTM", tr("X s"), tr("INT M"), this)) {
    placeSideBySide(this, xsYi, xsIntM);
}

XyPage2::XyPage2(QWidget* parent)
    : ChildPanel("XYPAGE2P", PageSize, parent),
      yiIntM(makeGraph("XYPAGE2P_YI_INTM", tr("Y i"), tr("INT M"), this)),
      xsYi(makeGraph("XYPAGE2P_XS_YI", tr("X s"), tr("Y i"), this)) {
    placeSideBySide(this, yiIntM, xsYi);
}

SensorDisplayPanel::SensorDisplayPanel(QWidget* parent)
    : ChildPanel("SENSDISPP", Size, parent), name(named(new TextIndicator(this), "SENSDISPP_NAME")),
      status(named(new TextIndicator(this), "SENSDISPP_STATUS")),
      setXs(named(new NumericIndicator(tr("Set X s"), this), "SENSDISPP_SET_XS")),
      setYi(named(new NumericIndicator(tr("Set Y i"), this), "SENSDISPP_SET_YI")),
      setIntM(named(new NumericIndicator(tr("Set INT M"), this), "SENSDISPP_SET_INTM")),
      count(named(new NumericIndicator(tr("Records"), this), "SENSDISPP_COUNT")),
      xs(named(new NumericIndicator(tr("X s"), this), "SENSDISPP_XS")),
      yi(named(new NumericIndicator(tr("Y i"), this), "SENSDISPP_YI")),
      intM(named(new NumericIndicator(tr("INT M"), this), "SENSDISPP_INTM")),
      deltaC(named(new NumericIndicator(tr("Delta C"), this), "SENSDISPP_DELTAC")),
      noData(makeNoDataIndicator("SENSDISPP_NO_DATA", this)),
      comPort(named(new NumericIndicator(tr("COM port"), this), "SENSDISPP_COMPORT")),
      server(named(new TextIndicator(this), "SENSDISPP_SERVER")),
      tab(named(new QTabWidget(this), "SENSDISPP_TAB")), chartPage(new ChartPage(tab)),
      xyPage1(new XyPage1(tab)), xyPage2(new XyPage2(tab)),
      alarm(named(new AlarmMarker(this), "SENSDISPP_ALARM")) {
    alarm->hide();
    alarm->installEventFilter(this);
    tab->installEventFilter(this);
    tab->tabBar()->installEventFilter(this);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    name->setFont(boldFont(name->font(), 1));
    name->setTextBackground(palette().color(QPalette::Window));
    status->setToolTip(tr("Connection status; right-click for help"));
    server->setToolTip(tr("Server name or IP address"));

    tab->addTab(chartPage, tr("Delta C"));
    tab->addTab(xyPage1, tr("X s / Y i, X s / INT M"));
    tab->addTab(xyPage2, tr("Y i / INT M, X s / Y i"));
    tab->setDocumentMode(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(name, 3);
    top->addWidget(status, 4);
    layout->addLayout(top);

    auto* numbers = new QGridLayout;
    numbers->setHorizontalSpacing(4);
    numbers->setVerticalSpacing(1);
    NumericIndicator* grid[2][5] = {{count, setXs, setYi, setIntM, comPort},
                                    {deltaC, xs, yi, intM, nullptr}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            if (grid[row][column])
                numbers->addWidget(grid[row][column], row, column);
    auto* lastCell = new QVBoxLayout;
    lastCell->setSpacing(1);
    lastCell->addWidget(noData);
    lastCell->addWidget(server);
    numbers->addLayout(lastCell, 1, 4);
    layout->addLayout(numbers);
    layout->addWidget(tab, 1);
}

void SensorDisplayPanel::setAlarmMarked(bool marked) {
    m_alarmMarked = marked;
    showAlarmMarker();
}

void SensorDisplayPanel::showAlarmMarker() {
    alarm->setVisible(m_alarmMarked && tab->isVisibleTo(this));
}

bool SensorDisplayPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == tab && (type == QEvent::ShowToParent || type == QEvent::HideToParent))
        showAlarmMarker();
    else if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize ||
             type == QEvent::LayoutRequest)
        placeAlarmMarker();
    return ChildPanel::eventFilter(watched, event);
}

void SensorDisplayPanel::placeAlarmMarker() {
    if (!alarm->isVisibleTo(this))
        return;
    const QTabBar* bar = tab->tabBar();
    const QRect lastTab = bar->tabRect(bar->count() - 1);
    const QPoint barTopLeft = bar->mapTo(this, QPoint(0, 0));
    const int right = width() - contentsMargins().right() - 2;
    const int left = std::max(barTopLeft.x() + lastTab.right() + 3, right - alarm->width());
    alarm->move(left, barTopLeft.y() + (lastTab.height() - alarm->height()) / 2);
    alarm->raise();
}

OverviewPanel::OverviewPanel(QWidget* parent)
    : ChildPanel("OVERVIEWP", Size, parent), name(named(new TextIndicator(this), "OVERVIEWP_NAME")),
      deltaC(named(new NumericIndicator(tr("Delta C"), this), "OVERVIEWP_DELTAC")),
      color(named(new NumericIndicator(tr("Color"), this), "OVERVIEWP_COLOR")),
      noData(makeNoDataIndicator("OVERVIEWP_NO_DATA", this)) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    name->setFont(boldFont(name->font(), 2));
    name->setTextBackground(palette().color(QPalette::Window));
    // Read from a distance at the line: large numbers.
    for (NumericIndicator* value : {deltaC, color})
        value->setFont(boldFont(value->font(), 6));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(2);
    layout->addWidget(name, 0, 0, 1, 2);
    layout->addWidget(noData, 0, 2);
    layout->addWidget(deltaC, 1, 0);
    layout->addWidget(color, 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
}

ViewPanel::ViewPanel(QWidget* parent) : ChildPanel("VIEWP", Size, parent) {}

} // namespace ui

#include "moc_SensorDisplayPanel.cpp"
