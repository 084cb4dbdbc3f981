/*
 * Turns one value as net-snmp prints it into the text expected from the viewer, by splitting it at
 * the first colon into a type and its text and formatting by type. Tests use it to compare the
 * viewer's rows with an independent reading of the same agent.
 */
#include "NetSnmpText.h"

#include "ifviewer/InterfaceTypes.h"

#include <QRegularExpression>
#include <QStringList>

QString ViewerTextOf(const QString &value, int column)
{
    // An empty octet string prints as "" alone.
    if (value == QLatin1String("\"\""))
        return QString();
    // "STRING: " of an empty string reaches us trimmed, as "STRING:".
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QString type = colon < 0 ? value : value.left(colon);
    QString text = colon < 0 ? QString() : value.mid(colon + 1).trimmed();
    if (type == QLatin1String("STRING")) {
        // The size check keeps a lone quote, which both starts and ends the text, from being cut.
        if (text.startsWith('"') && text.endsWith('"') && text.size() >= 2)
            text = text.mid(1, text.size() - 2);
        return text;
    }
    if (type == QLatin1String("Hex-STRING")) {
        QByteArray octets;
        for (const QString &hex : text.split(' ', Qt::SkipEmptyParts))
            octets.append(static_cast<char>(hex.toInt(nullptr, 16)));
        // The first octet decides for the whole string: 00 41 gives "0041", while 41 80 gives
        // "A80". Printable ends at 0x7A, so 7B after a non-zero first octet is shown as "7b".
        QString shown;
        for (char c : octets) {
            const auto octet = static_cast<unsigned char>(c);
            if (octets.front() != 0 &&
                ((octet >= 0x20 && octet <= 0x7A) || octet == '\r' || octet == '\n'))
                shown += QChar(octet);
            else
                shown += QStringLiteral("%1").arg(octet, 2, 16, QLatin1Char('0'));
        }
        return shown;
    }
    if (type == QLatin1String("Timeticks")) {
        // The hundredths of a second in parentheses are used, not the readable part after them:
        // (9000000) is 90000 seconds, which gives "1 day 01:00:00".
        const QRegularExpressionMatch m = QRegularExpression("^\\((\\d+)\\)").match(text);
        const qulonglong seconds = m.captured(1).toULongLong() / 100;
        const qulonglong days = seconds / 86400, rest = seconds % 86400;
        return (days == 1 ? QStringLiteral("1 day ") : QStringLiteral("%1 days ").arg(days)) +
               QStringLiteral("%1:%2:%3")
                   .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                   .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(rest % 60, 2, 10, QLatin1Char('0'));
    }
    if (type == QLatin1String("OID"))
        return text.startsWith('.') ? text.mid(1) : text;
    // INTEGER, Gauge32, Counter32: the number, or what it stands for.
    const qlonglong number = text.section(' ', 0, 0).toLongLong();
    if (column == 3)
        return QString::fromStdString(InterfaceTypeName(static_cast<int>(number)));
    // Anything but 1 counts as down, so testing (3) or lowerLayerDown (7) reads "Down" too.
    if (column == 7 || column == 8)
        return number == 1 ? QStringLiteral("Up") : QStringLiteral("Down");
    return QString::number(number);
}
