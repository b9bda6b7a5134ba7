/*
 * Locates the program's directory and prints text to standard streams.
 */
#include "platform/ProgramStart.h"

#include <QFileInfo>

namespace platform {

QString executableDirectory(const char* argv0) {
#if defined(Q_OS_LINUX)
    // The link is resolved to the real file, so starting through a symlink still gives the
    // program's own directory.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

void printTo(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace platform
