/*
 * Mounts a tmpfs of limited size on a temporary folder, then fills it or switches it to read-only
 * so that writes really fail. Mount must succeed before the other calls, since they all build on
 * the mount point it stores. Failed system calls leave their errno text in m_strError.
 */
#include "tests/common/SmallDisk.h"

#include <QByteArray>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr const char *FILLER_NAME = ".filler";
constexpr std::size_t FILL_CHUNK = 4096;

// Once per process: mounts made from now on are seen by this process alone.
bool EnterPrivateMountNamespace(QString *error)
{
    // -1 means not tried yet; the outcome, 1 or 0, is kept, so a failure is not retried.
    static int entered = -1;
    if (entered < 0) {
        // The new namespace starts with copies of the old mounts, which may still be shared;
        // without MS_PRIVATE, new mounts could propagate back to the system.
        entered = ::unshare(CLONE_NEWNS) == 0 &&
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                      ? 1
                      : 0;
        if (!entered)
            *error = QString::fromLocal8Bit(std::strerror(errno));
    }
    return entered == 1;
}

} // namespace

CSmallDisk::~CSmallDisk()
{
    // Runs before m_pFolder is destroyed, so QTemporaryDir removes a plain folder. MNT_DETACH
    // works even while files are open.
    if (!m_strMountPoint.isEmpty())
        ::umount2(m_strMountPoint.toLocal8Bit().constData(), MNT_DETACH);
}

bool CSmallDisk::CanMount()
{
    return ::geteuid() == 0;
}

bool CSmallDisk::Mount(qint64 sizeBytes)
{
    if (!EnterPrivateMountNamespace(&m_strError))
        return false;
    m_pFolder = std::make_unique<QTemporaryDir>();
    if (!m_pFolder->isValid()) {
        m_strError = QStringLiteral("no temporary folder");
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
    const QByteArray path = m_pFolder->path().toLocal8Bit();
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_strError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Set only after the mount succeeded, as the destructor unmounts whenever this is not empty.
    m_strMountPoint = m_pFolder->path();
    m_nSize = sizeBytes;
    return true;
}

QString CSmallDisk::Path() const
{
    return m_strMountPoint;
}

QString CSmallDisk::FilePath(const QString &name) const
{
    return QDir(m_strMountPoint).filePath(name);
}

bool CSmallDisk::Fill()
{
    const QByteArray path = FilePath(QString::fromLatin1(FILLER_NAME)).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_strError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray chunk(FILL_CHUNK, 'f');
    // Whole pages first, then what a page leaves.
    for (std::size_t size = FILL_CHUNK; size > 0; size /= 2) {
        // Repeats each size until a write fails or falls short, then halves it: 4096, 2048, down
        // to 1.
        while (::write(fd, chunk.constData(), size) == ssize_t(size)) {
        }
    }
    // The last write tried was a single byte, so errno tells why not even that fitted.
    const bool full = errno == ENOSPC;
    if (!full)
        m_strError = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return full;
}

void CSmallDisk::Free()
{
    ::unlink(FilePath(QString::fromLatin1(FILLER_NAME)).toLocal8Bit().constData());
}

bool CSmallDisk::SetReadOnly(bool readOnly)
{
    const QByteArray options = "size=" + QByteArray::number(m_nSize);
    // Going read-only fails with EBUSY while a file on the disk is open for writing.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", m_strMountPoint.toLocal8Bit().constData(), "tmpfs", flags,
                options.constData()) != 0) {
        m_strError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
