#pragma once

#include "ui/panels/Panel.h"

#include <QStringList>

class QLabel;
class QListWidget;
class QTableWidget;

namespace ui {

class ControlChart;
class Histogram;

// STATSVIEWP: the fourth view of the main window, how each sensor's run judges its process: a
// table of the eight sensors, the control charts of the chosen sensor's Delta C beside its
// histogram with its tolerance and control limits, and the chosen sensor's alarms.
class RunStatisticsView : public ChildPanel {
    Q_OBJECT
public:
    // The table's columns, in order.
    enum class Column { Sensor, Count, Mean, Sd, SdWithin, Max, OutPercent, Cpk, Ppk, Alarms };
    static constexpr int ColumnCount = 10;

    explicit RunStatisticsView(QWidget* parent);

    QTableWidget* table;        // STATSVIEWP_TABLE: row n - 1 is sensor n
    QLabel* caption;            // STATSVIEWP_CAPTION: whose histogram, and how sure it is
    ControlChart* controlChart; // STATSVIEWP_CONTROLCHART: individuals, moving range, EWMA
    Histogram* histogram;       // STATSVIEWP_HISTOGRAM
    QListWidget* alarms;        // STATSVIEWP_ALARMS: the chosen sensor's, newest first

    // 1 to 8; sensor 1 until the operator chooses another row.
    int chosenSensor() const { return m_chosen; }
    // Chooses from code: emits nothing.
    void chooseSensor(int sensor);
    // The texts of sensor n's row, in column order.
    void setRow(int sensor, const QStringList& cells);
    QString cell(int sensor, Column column) const;

Q_SIGNALS:
    // The operator chose sensor n's row.
    void sensorChosen(int sensor);
    // The view has been shown: what it shows now is seen.
    void shown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_chosen = 1;
    bool m_choosingFromCode = false;
};

} // namespace ui
