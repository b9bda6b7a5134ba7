#pragma once

#include "configuration/IniDocument.h"
#include "station/Configuration.h"

#include <QString>
#include <array>

namespace configuration {

using station::Configuration;
using station::OutputFileConfiguration;
using station::ProductParameterConfiguration;
using station::RecordModeConfiguration;
using station::SensorConfiguration;

// What a file without any of the keys loads as.
Configuration defaultConfiguration();

// A fresh document with every key in the file's fixed order.
IniDocument toDocument(const Configuration& configuration);
// Every key from the document, each with its default when missing or unreadable.
Configuration fromDocument(const IniDocument& document);

} // namespace configuration
