#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QPair>
#include <QString>

// One HTTP/1.1 request from the calling thread (so from its network namespace), answered
// completely: status, headers (names in lower case) and body, chunks joined. Status 0 when
// nothing came.
namespace TestHttp {

struct CAnswer
{
    int status = 0;
    QMultiMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

CAnswer Request(const QString &address, int port, const QString &path,
                const QList<QPair<QByteArray, QByteArray>> &headers = {},
                const QByteArray &method = "GET", const QByteArray &body = {});

} // namespace TestHttp
