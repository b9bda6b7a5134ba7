#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A real file system of a few KiB (a tmpfs) mounted on a directory for as long as the object
// lives: a disk that fills up. Mounting needs the right to mount; where it is refused, mounted()
// is false and error() says why.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& directory, int kib) : m_directory(QFile::encodeName(directory)) {
        if (::mount("tmpfs", m_directory.constData(), "tmpfs", 0, sizeOption(kib).constData()) == 0)
            m_mounted = true;
        else
            m_error = QStringLiteral("cannot mount a tmpfs on %1: %2")
                          .arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallFileSystem() {
        if (m_mounted)
            ::umount2(m_directory.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // The disk grows to `kib` while it stays mounted, as when the operator makes room: whatever
    // the run writes next fits, however fast its rows came meanwhile.
    bool grow(int kib) {
        return m_mounted && ::mount("tmpfs", m_directory.constData(), "tmpfs", MS_REMOUNT,
                                    sizeOption(kib).constData()) == 0;
    }

    // Fills what is free with the file at `path`, then gives `leaveKib` back; the bytes it holds.
    static qint64 fill(const QString& path, int leaveKib = 0) {
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (ssize_t n; (n = ::write(fd, block.constData(), size_t(block.size()))) > 0;)
            size += n;
        size = std::max<qint64>(0, size - qint64(leaveKib) * 1024);
        const bool cut = ::ftruncate(fd, off_t(size)) == 0;
        ::close(fd);
        return cut ? size : -1;
    }

private:
    static QByteArray sizeOption(int kib) { return "size=" + QByteArray::number(kib) + "k"; }

    QByteArray m_directory;
    bool m_mounted = false;
    QString m_error;
};
