#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A small disk of the test's own: a tmpfs of a given size on a fresh folder, mounted in a
// private mount namespace the test process moves into (as root), so that a write can fail
// for real with "No space left on device" and a folder can be made read-only even for root.
class CSmallDisk
{
public:
    CSmallDisk() = default;
    ~CSmallDisk();
    CSmallDisk(const CSmallDisk &) = delete;
    CSmallDisk &operator=(const CSmallDisk &) = delete;

    // True when this process may mount (root, or a user namespace that allows it).
    static bool CanMount();
    // Mounts a tmpfs of sizeBytes; false with the reason in ErrorText.
    bool Mount(qint64 sizeBytes);
    QString Path() const;
    QString FilePath(const QString &name) const;
    // Takes every free block with a filler file; Free gives them back.
    bool Fill();
    void Free();
    // Remounts the disk read-only (true) or writable.
    bool SetReadOnly(bool readOnly);
    const QString &ErrorText() const { return m_strError; }

private:
    std::unique_ptr<QTemporaryDir> m_pFolder;
    QString m_strMountPoint;
    QString m_strError;
    qint64 m_nSize = 0;
};
