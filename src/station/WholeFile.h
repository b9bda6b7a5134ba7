#pragma once

#include "station/Failure.h"

#include <QByteArray>
#include <QString>

namespace station {

// Replaces the file at `path` with `bytes` in one step: they are written to a new file beside it,
// forced to the disk, and only then put in its place. When anything fails (a full disk, no
// permission) the old file stays as it was, nothing is left beside it, and the failure
// (CannotWrite, the path, the system's reason) is returned.
Done replaceFileWhole(const QString& path, const QByteArray& bytes);

} // namespace station
