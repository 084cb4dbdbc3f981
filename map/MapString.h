#pragma once

#include <QString>

#include <string>

// The map keeps its texts as bytes; they are shown as UTF-8.
inline QString ToQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString &text)
{
    return text.toUtf8().toStdString();
}
