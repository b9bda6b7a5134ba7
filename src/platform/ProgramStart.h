#pragma once

#include <QString>
#include <cstdio>

namespace platform {

// What a program needs before its application object exists.

// The directory of the program file (through /proc on Linux, else from argv[0]).
QString executableDirectory(const char* argv0);
// Writes text to a standard stream at once, in the locale's encoding.
void printTo(FILE* stream, const QString& text);

} // namespace platform
