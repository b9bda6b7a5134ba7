#include "ui/panels/RunStatisticsView.h"

#include "station/StationState.h"
#include "ui/charts/ControlChart.h"
#include "ui/charts/Histogram.h"
#include "ui/panels/SensorDisplayPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

namespace ui {

namespace {

const std::array<QString, RunStatisticsView::ColumnCount>& columnHeaders() {
    static const std::array<QString, RunStatisticsView::ColumnCount> headers{
        QObject::tr("Sensor"), QObject::tr("n"),
        QObject::tr("Mean"),   QObject::tr("s"),
        QObject::tr("σw"),     QObject::tr("Max"),
        QObject::tr("% out"),  QObject::tr("Cpk (lower 95 %)"),
        QObject::tr("Ppk"),    QObject::tr("Alarms")};
    return headers;
}

} // namespace

RunStatisticsView::RunStatisticsView(QWidget* parent)
    : ChildPanel("STATSVIEWP", ViewPanel::Size, parent),
      table(named(new QTableWidget(station::SensorCount, ColumnCount, this), "STATSVIEWP_TABLE")),
      caption(named(new QLabel(this), "STATSVIEWP_CAPTION")),
      controlChart(named(new ControlChart(this), "STATSVIEWP_CONTROLCHART")),
      histogram(named(new Histogram(this), "STATSVIEWP_HISTOGRAM")),
      alarms(named(new QListWidget(this), "STATSVIEWP_ALARMS")) {
    QStringList headers;
    for (const QString& header : columnHeaders())
        headers << header;
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (Column fitted : {Column::Sensor, Column::Cpk})
        table->horizontalHeader()->setSectionResizeMode(int(fitted), QHeaderView::ResizeToContents);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          station::SensorCount * table->verticalHeader()->defaultSectionSize() +
                          2 * table->frameWidth());
    for (int row = 0; row < station::SensorCount; ++row)
        for (int column = 0; column < ColumnCount; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(
                Qt::AlignVCenter |
                (column == int(Column::Sensor) ? Qt::AlignLeft : Qt::AlignRight));
            table->setItem(row, column, item);
        }
    table->selectRow(0);
    histogram->setAxisName(tr("Delta C"));
    controlChart->setAxisName(tr("Delta C"));
    alarms->setSelectionMode(QAbstractItemView::NoSelection);

    connect(table, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row < 0 || m_choosingFromCode || row + 1 == m_chosen)
            return;
        m_chosen = row + 1;
        Q_EMIT sensorChosen(m_chosen);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(table);
    layout->addWidget(caption);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(4);
    lower->addWidget(controlChart, 3);
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(2);
    rightColumn->addWidget(histogram, 3);
    rightColumn->addWidget(makeCaption(tr("Alarms"), alarms));
    rightColumn->addWidget(alarms, 2);
    lower->addLayout(rightColumn, 2);
    layout->addLayout(lower, 1);
}

void RunStatisticsView::showEvent(QShowEvent* event) {
    ChildPanel::showEvent(event);
    Q_EMIT shown();
}

void RunStatisticsView::chooseSensor(int sensor) {
    if (sensor < 1 || sensor > station::SensorCount)
        return;
    m_choosingFromCode = true;
    m_chosen = sensor;
    table->selectRow(sensor - 1);
    m_choosingFromCode = false;
}

void RunStatisticsView::setRow(int sensor, const QStringList& cells) {
    for (int column = 0; column < ColumnCount && column < cells.size(); ++column) {
        QTableWidgetItem* item = table->item(sensor - 1, column);
        if (item->text() != cells[column])
            item->setText(cells[column]);
    }
}

QString RunStatisticsView::cell(int sensor, Column column) const {
    return table->item(sensor - 1, int(column))->text();
}

} // namespace ui

#include "moc_RunStatisticsView.cpp"
