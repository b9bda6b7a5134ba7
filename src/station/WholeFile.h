#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace station {

// Replaces the file at `path` with `bytes` in one step: they are written to a new file beside it,
// forced to the disk, and only then put in its place. When anything fails (a full disk, no
// permission) the old file stays as it was, nothing is left beside it, and the system's reason is
// returned.
std::optional<QString> replaceFileWhole(const QString& path, const QByteArray& bytes);

} // namespace station
