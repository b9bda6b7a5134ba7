#include "station/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace station {

namespace {

// The new name in the directory must reach the disk too, or a power cut may bring the old file
// back (or none).
void syncDirectoryOf(const QString& path) {
#ifdef Q_OS_UNIX
    const int directory = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
#else
    Q_UNUSED(path);
#endif
}

} // namespace

Done replaceFileWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    const auto failed = [&](const QString& reason) {
        return Failure{Failure::Code::CannotWrite, path, reason};
    };
    // Unbuffered: a write that does not fit fails here. A buffered one would fail only in the
    // flush at commit(), which does not see it and would put a short file in the old one's place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (!file.commit())
        return failed(file.errorString());
    syncDirectoryOf(path);
    return {};
}

} // namespace station
