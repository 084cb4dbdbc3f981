/*
 * Sends one request over a new TCP connection, collects the raw reply until the server closes or
 * falls silent, and only then parses it. The steps build on each other: the blank line splits
 * header from body, and the parsed headers decide whether the body is unpacked from chunks.
 */
#include "tests/common/TestHttp.h"

#include <QTcpSocket>

namespace TestHttp {

CAnswer Request(const QString &address, int port, const QString &path,
                const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &method,
                const QByteArray &body)
{
    CAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(address, quint16(port));
    if (!socket.waitForConnected(3000))
        return answer;
    QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: " + address.toLatin1() +
                         "\r\nConnection: close\r\n";
    for (const auto &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray raw;
    // "Connection: close" lets the server's close mark the end of the reply; the 5 seconds apply
    // to each wait, not to the whole reply.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        raw += socket.readAll();
    // Picks up bytes that arrived together with the close, after which the loop no longer runs.
    raw += socket.readAll();
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> status = lines.value(0).split(' ');
    // "HTTP/1.1 200 OK" gives 200; a missing second word gives 0.
    answer.status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                  lines[i].mid(colon + 1).trimmed());
    }
    answer.body = raw.mid(end + 4);
    // Chunked answers (the server's own choice for some) are joined.
    if (answer.headers.value("transfer-encoding") == "chunked") {
        QByteArray joined;
        qsizetype at = 0;
        while (at < answer.body.size()) {
            const qsizetype line = answer.body.indexOf("\r\n", at);
            if (line < 0)
                break;
            const int size = answer.body.mid(at, line - at).toInt(nullptr, 16);
            if (size <= 0)
                break;
            joined += answer.body.mid(line + 2, size);
            // Skips the size line, the data and its CRLF: in "5\r\nhello\r\n0\r\n\r\n", line is 1
            // and at becomes 1 + 2 + 5 + 2 = 10, the closing "0".
            at = line + 2 + size + 2;
        }
        answer.body = joined;
    }
    return answer;
}

} // namespace TestHttp
