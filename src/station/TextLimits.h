#pragma once

// The longest texts the station holds, in characters. Fields, panels and file readers all keep
// to these.
namespace station::limits {

constexpr int SensorName = 99;
constexpr int ProductParameter = 99; // values and the questions put to the operator
constexpr int ServerName = 255;
constexpr int OutputDirectory = 255;
constexpr int PortNumberText = 31;
constexpr int FileExtension = 15; // as typed on the output-file panel
constexpr int Path = 259;
constexpr int Password = 20;

} // namespace station::limits
