#pragma once

#include "tests/common/ScriptPeer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The SMTP test server, started by the test and stopped when it goes. Each message it
// receives lands as one JSON file in its mail folder. The including test defines
// KORRIMAT_MAIL_SCRIPTS, the folder of smtp_sink.py.
#ifndef KORRIMAT_MAIL_SCRIPTS
#error "KORRIMAT_MAIL_SCRIPTS names the folder of smtp_sink.py"
#endif

class CSmtpSink
{
public:
    // Starts the sink and waits until it listens (on a free port unless one is asked for);
    // its port lands in m_nPort.
    bool Start(const QString &folder, int port = 0)
    {
        m_strMailDir = folder + QStringLiteral("/mail");
        const QString portFile = folder + QStringLiteral("/sink.port");
        if (!QDir().mkpath(m_strMailDir))
            return false;
        if (!m_peer.Start(QStringLiteral(KORRIMAT_MAIL_SCRIPTS "/smtp_sink.py"),
                          {QString::number(port), portFile, m_strMailDir}, portFile))
            return false;
        m_nPort = m_peer.m_nPort;
        return true;
    }

    // The messages received so far, oldest first.
    QList<QJsonObject> Messages() const
    {
        QList<QJsonObject> messages;
        QDir dir(m_strMailDir);
        for (const QString &name :
             dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                messages << QJsonDocument::fromJson(file.readAll()).object();
        }
        return messages;
    }

    // The bodies received so far, oldest first (the header ends at the first empty line).
    QStringList Bodies() const
    {
        QStringList bodies;
        for (const QJsonObject &message : Messages()) {
            const QString content = message.value("content").toString();
            const qsizetype at = content.indexOf(QStringLiteral("\r\n\r\n"));
            bodies << (at < 0 ? content : content.mid(at + 4)).trimmed();
        }
        return bodies;
    }

    void Clear()
    {
        QDir dir(m_strMailDir);
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files))
            dir.remove(name);
    }

    CScriptPeer m_peer;
    QString m_strMailDir;
    int m_nPort = 0;
};
