#pragma once

#include "station/StationState.h"
#include "ui/toolkit/ControlValues.h"

namespace ui {

class NumericField;
class Ring;
class TextField;

// The controls that show how a sensor is reached, on a sensor's sub-panel (a plain server field)
// or on the communication panel (a server field with the list of recent servers).
template <typename ServerField> struct LinkControls {
    Ring* protocol;
    NumericField* comPort;
    Ring* baudRate;
    ServerField* server;
    TextField* portNumber;
};

// Which control shows which link setting: the one binding of link settings and their controls.
template <typename ServerField, typename Settings, typename Visit>
void visitLinkControls(const LinkControls<ServerField>& controls, Settings& settings,
                       Visit&& visit) {
    visit(controls.protocol, settings.linkKind);
    visit(controls.comPort, settings.comPort);
    visit(controls.baudRate, settings.baudRate);
    visit(controls.server, settings.serverName);
    visit(controls.portNumber, settings.portNumber);
}

template <typename ServerField>
station::LinkSettings readLinkSettings(const LinkControls<ServerField>& controls) {
    station::LinkSettings settings;
    visitLinkControls(controls, settings, ReadFromControls{});
    return settings;
}

template <typename ServerField>
void showLinkSettings(const LinkControls<ServerField>& controls,
                      const station::LinkSettings& settings) {
    visitLinkControls(controls, settings, ShowInControls{});
}

} // namespace ui
