#pragma once

#include "ui/panels/Panel.h"

class QPushButton;
class QTabWidget;

namespace ui {

class AlarmMarker;
class NumericIndicator;
class StripChart;
class TextIndicator;
class XyGraph;

// CHARTPAGEP: the Delta C strip chart of one sensor.
class ChartPage : public ChildPanel {
    Q_OBJECT
public:
    explicit ChartPage(QWidget* parent);
    StripChart* chart;  // CHARTPAGEP_CHART: trace 1 Delta C, trace 2 the tolerance
    QPushButton* reset; // CHARTPAGEP_RESET
};

// XYPAGE1P: set point and live point of X s against Y i and of X s against INT M.
class XyPage1 : public ChildPanel {
    Q_OBJECT
public:
    explicit XyPage1(QWidget* parent);
    XyGraph* xsYi;   // XYPAGE1P_XS_YI
    XyGraph* xsIntM; // XYPAGE1P_XS_INTM
};

// XYPAGE2P: set point and live point of Y i against INT M and of X s against Y i.
class XyPage2 : public ChildPanel {
    Q_OBJECT
public:
    explicit XyPage2(QWidget* parent);
    XyGraph* yiIntM; // XYPAGE2P_YI_INTM
    XyGraph* xsYi;   // XYPAGE2P_XS_YI
};

// SENSDISPP: everything the station shows of one sensor during a run.
class SensorDisplayPanel : public ChildPanel {
    Q_OBJECT
public:
    static constexpr QSize Size{392, 260};
    explicit SensorDisplayPanel(QWidget* parent);

    TextIndicator* name;       // SENSDISPP_NAME
    TextIndicator* status;     // SENSDISPP_STATUS
    NumericIndicator* setXs;   // SENSDISPP_SET_XS
    NumericIndicator* setYi;   // SENSDISPP_SET_YI
    NumericIndicator* setIntM; // SENSDISPP_SET_INTM
    NumericIndicator* count;   // SENSDISPP_COUNT
    NumericIndicator* xs;      // SENSDISPP_XS
    NumericIndicator* yi;      // SENSDISPP_YI
    NumericIndicator* intM;    // SENSDISPP_INTM
    NumericIndicator* deltaC;  // SENSDISPP_DELTAC
    TextIndicator* noData;     // SENSDISPP_NO_DATA
    NumericIndicator* comPort; // SENSDISPP_COMPORT
    TextIndicator* server;     // SENSDISPP_SERVER
    QTabWidget* tab;           // SENSDISPP_TAB: pages 1 to 3 below
    ChartPage* chartPage;
    XyPage1* xyPage1;
    XyPage2* xyPage2;
    // SENSDISPP_ALARM: an alarm of the run rules not seen yet. It stands beside the tabs, on no
    // other control, and shows only with them (a sensor not in use shows only its name).
    AlarmMarker* alarm;

    void setAlarmMarked(bool marked);
    bool isAlarmMarked() const { return m_alarmMarked; }

protected:
    // Keeps the alarm marker beside the tabs, and shown only with them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAlarmMarker();
    void placeAlarmMarker();

    bool m_alarmMarked = false;
};

// OVERVIEWP: the compact view of one sensor.
class OverviewPanel : public ChildPanel {
    Q_OBJECT
public:
    static constexpr QSize Size{392, 129};
    explicit OverviewPanel(QWidget* parent);

    TextIndicator* name;      // OVERVIEWP_NAME
    NumericIndicator* deltaC; // OVERVIEWP_DELTAC
    NumericIndicator* color;  // OVERVIEWP_COLOR
    TextIndicator* noData;    // OVERVIEWP_NO_DATA
};

// VIEWP: one of the views of the main window.
class ViewPanel : public ChildPanel {
    Q_OBJECT
public:
    static constexpr QSize Size{790, 526};
    explicit ViewPanel(QWidget* parent);
};

} // namespace ui
