#include "monitoring/MeasurementRun.h"

#include "model/StationModel.h"
#include "monitoring/DataFile.h"
#include "monitoring/FileNaming.h"
#include "monitoring/LiveDisplay.h"
#include "monitoring/SensorRecovery.h"
#include "sensorlink/SensorExchange.h"
#include "sensorlink/SensorFrames.h"
#include "sensorlink/com232.h"
#include "station/StationTexts.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace monitoring {

using model::StationModel;
using station::RecordMode;
using station::RunPhase;

namespace {

constexpr double ReplyPause = 0.5; // seconds between a polling request and the collection
constexpr int FramesPerPass = 16;  // streaming: frames of one sensor taken between two event passes

// The menus a run dims, with the dimmed state they had when it started.
struct SavedMenus {
    std::array<QMenu*, 4> menus;
    std::array<bool, 4> dimmed{};

    explicit SavedMenus(const ui::MainMenuBar& bar)
        : menus{bar.file, bar.configure, bar.password, bar.print} {
        for (std::size_t i = 0; i < menus.size(); ++i) {
            dimmed[i] = ui::isDimmed(menus[i]);
            ui::setDimmed(menus[i], true);
        }
    }
    void restore() const {
        for (std::size_t i = 0; i < menus.size(); ++i)
            ui::setDimmed(menus[i], dimmed[i]);
    }
};

void setRunItems(const ui::MainMenuBar& bar, bool start, bool pause, bool resume, bool stop) {
    ui::setDimmed(bar.runStart, !start);
    ui::setDimmed(bar.runPause, !pause);
    ui::setDimmed(bar.runContinue, !resume);
    ui::setDimmed(bar.runStop, !stop);
}

bool stopped(const StationModel& model) {
    return model.running == 0;
}

bool replyComplete(const StationModel& model, int n) {
    const model::LinkSlot& slot = model.slot(n);
    if (slot.linkKind == station::LinkRs232)
        return sensorlink::SerialInputLength(model, n) >= station::FrameBytes;
    return slot.linkKind == station::LinkTcp && slot.bytesOutstanding == 0;
}

bool isStreamingSerial(const StationModel& model, int n) {
    return model.sensor(n).slotActive == 1 && model.slot(n).linkKind == station::LinkRs232 &&
           model.slot(n).serialInput.framing();
}

// While serial sensors stream, their input is cut into whole frames; while they are quiet
// (paused), what still trickles in is not a measurement of the run.
void setSerialFraming(StationModel& model, bool on) {
    for (int n = 1; n <= station::SensorCount; ++n)
        if (model.sensor(n).slotActive == 1 && model.slot(n).linkKind == station::LinkRs232)
            sensorlink::SetSerialFraming(model, n, on);
}

// Turns continuous output on or off on every active sensor. Sending flushes the serial input, so
// frames that have fully arrived are taken first.
void SendContinuousOutput(StationModel& model, bool on) {
    if (!on) {
        for (int n = 1; n <= station::SensorCount; ++n)
            while (isStreamingSerial(model, n) && replyComplete(model, n))
                CollectReply(model, n);
    }
    setSerialFraming(model, on);
    sensorlink::BuildRequest(model, sensorlink::OrderContinuousOutput, on ? 1 : 0);
    SendToActiveSensors(model);
}

bool everyReplyComplete(const StationModel& model) {
    for (int n = 1; n <= station::SensorCount; ++n)
        if (model.sensor(n).slotActive == 1 && !replyComplete(model, n))
            return false;
    return true;
}

bool anyReplyComplete(const StationModel& model) {
    for (int n = 1; n <= station::SensorCount; ++n)
        if (model.sensor(n).slotActive == 1 && replyComplete(model, n))
            return true;
    return false;
}

void showConnectionFailure(StationModel& model, int n) {
    model.setLinkState(n, station::LinkState::ConnectionFailure);
    ShowNoData(model, n, true);
}

// Steps 2 to 8 of the start sequence; false when the run ends before its loop.
bool SetUpAndRun(StationModel& model) {
    ReadRunSettings(model);
    ResetRunDisplay(model);
    if (CheckRunSettings(model) == 0 || CollectProductParameters(model) == 0 || stopped(model))
        return false;
    if (ConnectSensors(model) == 0) {
        if (!stopped(model))
            model.popups().message(station::PopupTitle::Info, QStringLiteral("Recording aborted."));
        return false;
    }
    if (stopped(model))
        return false;
    switch (BuildOutputFileNames(model)) {
    case NamingOutcome::Proceed:
        break;
    case NamingOutcome::NotChosen:
        model.popups().message(station::PopupTitle::Attention,
                               QStringLiteral("No file name or an existing file name was "
                                              "selected. \nRecording will not be done."));
        return false;
    case NamingOutcome::Refused:
        return false;
    }
    if (stopped(model))
        return false;
    if (CreateDataFiles(model) == 0) {
        model.popups().message(station::PopupTitle::Attention,
                               QStringLiteral("Can not create Output File."));
        return false;
    }
    model.runPhase = RunPhase::Looping;
    model.runChanged();
    const SensorRecovery recovery(model);
    if (model.recordMode == RecordMode::Streaming)
        RunStreaming(model);
    else
        RunPolling(model);
    return true;
}

void StartRun(StationModel& model) {
    const ui::MainMenuBar& bar = model.panels.menuBar();
    setRunItems(bar, false, true, false, true);
    const SavedMenus saved(bar);

    model.paused = 0;
    // A Stop or a closed main window during the set-up ends the run before its loop.
    model.running = 1;
    model.runPhase = RunPhase::SettingUp;
    model.runReachedLoop = SetUpAndRun(model);

    if (model.recordMode == RecordMode::Streaming)
        SendContinuousOutput(model, false);
    sensorlink::CloseAllLinks(model);
    for (int n = 1; n <= station::SensorCount; ++n)
        model.setLinkState(n, station::LinkState::Idle);
    model.running = 0;
    model.paused = 0;
    model.runPhase = RunPhase::Idle;
    if (model.runReachedLoop)
        model.runChanged();
    setRunItems(bar, true, false, false, false);
    saved.restore();
    ui::flushPendingDisplay(); // the display of a finished run shows its last measurement
}

// Pause (true) or Continue (false). Print is available only while a run is paused.
void SetPaused(StationModel& model, bool pause) {
    const ui::MainMenuBar& bar = model.panels.menuBar();
    ui::setDimmed(bar.runPause, pause);
    ui::setDimmed(bar.runContinue, !pause);
    ui::setDimmed(bar.runStop, false);
    ui::setDimmed(bar.print, !pause);
    // While the sensors are still being connected, the loop's start honours the pause instead.
    if (model.recordMode == RecordMode::Streaming && model.runPhase == RunPhase::Looping)
        SendContinuousOutput(model, !pause);
    model.paused = pause ? 1 : 0;
    if (model.runPhase == RunPhase::Looping)
        model.runChanged();
    // A held run's display stands still: it shows the last measurement, not one a refresh behind.
    if (pause)
        ui::flushPendingDisplay();
}

void WaitWhilePaused(StationModel& model) {
    ui::waitUntil([&model] { return model.paused != 1 || model.running == 0; });
}

} // namespace

void CBF_MenuBarRunDataRec(StationModel& model, QAction* item) {
    const ui::MainMenuBar& bar = model.panels.menuBar();
    if (item == bar.runStart) {
        if (model.runPhase == RunPhase::Idle)
            StartRun(model);
    } else if (item == bar.runPause) {
        SetPaused(model, true);
    } else if (item == bar.runContinue) {
        SetPaused(model, false);
    } else if (item == bar.runStop) {
        model.paused = 0;
        model.running = 0;
    }
}

int ConnectSensors(StationModel& model) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        if (model.sensor(n).slotActive != 1)
            continue;
        ui::SensorDisplayPanel* display = model.panels.sensorDisplay(n);
        model.setLinkState(n, station::LinkState::Connecting);
        model.currentSlot = n;
        sensorlink::OpenSlotLink(model);
        if (stopped(model))
            return 0;
        sensorlink::TestConnection(model);
        bool answered = model.slot(n).bytesOutstanding == 0;
        if (answered) {
            model.setLinkState(n, station::LinkState::Connected, model.frames.replyText);
            sensorlink::ReadSensorSetup(model);
            answered = model.frames.exchangeOk == 1;
        }
        if (stopped(model))
            return 0;
        if (answered) {
            TakeSetValues(model, n);
            continue;
        }
        showConnectionFailure(model, n);
        const QString question =
            QStringLiteral("Can not establish connection to Sensor:\n") + display->name->text() +
            QStringLiteral("\nPlease check connection or disable sensor.\n\nDo you want to "
                           "proceed anyway?");
        if (!model.popups().confirm(station::PopupTitle::Attention, question))
            return 0;
        model.sensor(n).slotActive = 0;
    }
    return 1;
}

void TakeSetValues(StationModel& model, int n) {
    ShowSetValues(model, n, sensorlink::SetValuesOf(model.frames));
}

void ShowSetValues(StationModel& model, int n, const sensorlink::SetValues& values) {
    station::SensorState& sensor = model.sensor(n);
    sensor.setXs = values.xs;
    sensor.setYi = values.yi;
    sensor.setIntM = values.intM;
    ui::SensorDisplayPanel* display = model.panels.sensorDisplay(n);
    display->setXs->setValue(sensor.setXs);
    display->setYi->setValue(sensor.setYi);
    display->setIntM->setValue(sensor.setIntM);
}

void RunPolling(StationModel& model) {
    model.cycleCount = 0;
    model.running = 1;
    sensorlink::BuildRequest(model, sensorlink::OrderMeasure, 0);
    QTimer* timer = model.panels.mainp()->timer;
    // An interval of 0 has a tick due at once after every cycle: cycles follow each other, and the
    // waits between events still sleep instead of waking for a timer on every pass.
    const bool ticking = model.recordInterval > 0;
    if (ticking)
        timer->start(int(model.recordInterval) * 1000);
    // A pause chosen while the sensors were being connected holds back the first cycle.
    WaitWhilePaused(model);
    while (model.running == 1) {
        model.waitingForTick = ticking ? 1 : 0;
        SendToActiveSensors(model);
        // After a Stop the pause lasts only until every reply of this cycle is in.
        ui::pauseFor(ReplyPause, [&model] { return stopped(model) && everyReplyComplete(model); });
        for (int n = 1; n <= station::SensorCount; ++n)
            if (model.sensor(n).slotActive == 1)
                CollectReply(model, n);
        model.cycleCount = quint16(model.cycleCount + 1);
        if (model.recordMode == RecordMode::Counted && model.cycleCount == model.recordCount)
            model.running = 0;
        WaitForNextCycle(model);
    }
    timer->stop();
}

void WaitForNextCycle(StationModel& model) {
    ui::waitUntil([&model] { return model.waitingForTick != 1 || model.running == 0; });
    if (model.running == 0)
        return;
    WaitWhilePaused(model);
}

void RunStreaming(StationModel& model) {
    model.cycleCount = 0;
    model.running = 1;
    // A pause chosen during the set-up keeps the sensors quiet until Continue turns them on.
    if (model.paused == 0)
        SendContinuousOutput(model, true);
    while (model.running == 1) {
        // Frames that already wait are taken in the same pass, a few at a time, so the window
        // stays responsive whatever the sensors send.
        for (int n = 1; n <= station::SensorCount; ++n)
            for (int taken = 0; taken < FramesPerPass && model.sensor(n).slotActive == 1 &&
                                (taken == 0 || replyComplete(model, n));
                 ++taken)
                CollectReply(model, n);
        // Events are processed once a pass; a paused run waits here for Continue or Stop.
        if (model.paused == 1)
            WaitWhilePaused(model);
        // Sleeps in the event loop until a frame is complete or the operator acts.
        ui::waitUntil([&model] {
            return model.running == 0 || model.paused == 1 || anyReplyComplete(model);
        });
    }
}

void SendToActiveSensors(StationModel& model) {
    for (int n = 1; n <= station::SensorCount; ++n)
        if (model.sensor(n).slotActive == 1)
            sensorlink::SendRequestFrame(model, n);
}

void CollectReply(StationModel& model, int n) {
    const bool streaming = model.recordMode == RecordMode::Streaming;
    model::LinkSlot& slot = model.slot(n);
    bool ready = false;
    if (slot.linkKind == station::LinkRs232) {
        model.frames.bytesAvailable = sensorlink::SerialInputLength(model, n);
        if (model.frames.bytesAvailable >= station::FrameBytes) {
            // A streaming sensor's next frame may already be arriving behind this one: it stays
            // queued.
            sensorlink::ReadSerialInput(model, n, station::FrameBytes);
            sensorlink::UnpackReply(slot.replyBuffer, model.frames.measurementWords);
            ready = true;
        }
    } else if (slot.linkKind == station::LinkTcp && slot.bytesOutstanding == 0) {
        ready = true;
        // The frame is unpacked before the slot is armed again: arming takes bytes that already
        // wait in the connection into the same reply area.
        sensorlink::UnpackReply(slot.replyBuffer, model.frames.measurementWords);
        if (streaming)
            sensorlink::ArmReply(model, n);
    }
    if (!ready) {
        if (!streaming)
            ShowNoData(model, n, true);
        return;
    }
    sensorlink::DecodeMeasurementReply(model.frames.measurementWords, model.liveValues);
    ShowMeasurement(model, n);
    AppendDataRow(model, n);
    ShowNoData(model, n, false);
    model.measurementTaken(n);
}

void ConnectRunCallbacks(StationModel& model) {
    QObject::connect(model.panels.menuBar().run, &QMenu::triggered, model.panels.mainp(),
                     [&model](QAction* item) { CBF_MenuBarRunDataRec(model, item); });
}

} // namespace monitoring
