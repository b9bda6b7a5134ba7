#pragma once

#include "sensorlink/SensorFrames.h"

class QAction;

namespace model {
class StationModel;
}

namespace monitoring {

// The Run menu: Start runs the whole measurement run inside this call; Pause, Continue and Stop
// act on it through the model's flags while it processes events.
void CBF_MenuBarRunDataRec(model::StationModel& model, QAction* item);

// Connects every active sensor, checks that it answers and reads its set values. 1 when all are
// connected or dropped by the operator, 0 when the operator refuses to go on or the run is
// stopped meanwhile.
int ConnectSensors(model::StationModel& model);
// Copies sensor n's set values from the set-up tables just read and shows them.
void TakeSetValues(model::StationModel& model, int n);
// Makes these sensor n's set values and shows them.
void ShowSetValues(model::StationModel& model, int n, const sensorlink::SetValues& values);
// The polling loop of record modes 0 and 1, paced by the main window's timer.
void RunPolling(model::StationModel& model);
// The streaming loop of record mode 2: the sensors send by themselves.
void RunStreaming(model::StationModel& model);
// Sends the request built last to every active sensor.
void SendToActiveSensors(model::StationModel& model);
// Takes sensor n's reply if it is complete: shows it and appends it to the data file.
void CollectReply(model::StationModel& model, int n);
// The polling loop's wait for the next tick and for the end of a pause.
void WaitForNextCycle(model::StationModel& model);

// Connects the Run menu.
void ConnectRunCallbacks(model::StationModel& model);

} // namespace monitoring
