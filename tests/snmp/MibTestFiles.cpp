/*
 * Finds MIB inputs under two directories fixed at compile time, giving an empty path for a missing
 * one, and writes test texts into a temporary folder.
 */
#include "MibTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace MibTestFiles {

QString StandardMibDir()
{
    const QString dir = QStringLiteral(KORRIMAT_MIB_DIR);
    // This one module stands for the whole folder.
    return QFileInfo(dir + QStringLiteral("/RFC1213-MIB.txt")).exists() ? dir : QString();
}

QString ProgramMibFile()
{
    const QString path = QStringLiteral(KORRIMAT_BIN_DIR "/mib.txt");
    return QFileInfo::exists(path) ? path : QString();
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    return path;
}

} // namespace MibTestFiles
