/*
 * Turns rows of column texts into one plain text and saves or prints it. JoinRow makes a row and
 * JoinLines strings finished rows together; PrintText goes through WriteFile before it starts the
 * printing. No state is kept between calls.
 */
#include "tools/ListText.h"

#include "platform/PrintAction.h"

#include <QFile>
#include <QSaveFile>

std::string CListText::JoinRow(const std::vector<std::string> &columns, std::string_view separator)
{
    std::string text;
    for (size_t i = 0; i < columns.size(); ++i) {
        // The columns "a", "" and "b" with a tab give a, tab, tab, b, so an empty column keeps its
        // place.
        if (i)
            text += separator;
        text += columns[i];
    }
    return text;
}

std::string CListText::JoinLines(const std::vector<std::string> &rowTexts)
{
    std::string text;
    for (const std::string &row : rowTexts) {
        text += row;
        text += "\r\n";
    }
    return text;
}

int CListText::WriteFile(const std::string &path, const std::string &text)
{
    if (path.empty())
        return 0;
    // Written beside and renamed over: a failed write never leaves half a list behind.
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}

int CListText::PrintText(const std::string &fileName, const std::string &text, std::string *path)
{
    const std::string folder = Platform::CPrintAction::UserTempDirectory();
    if (folder.empty())
        return 0;
    // Joined as they are, so the folder must end with its own separator.
    const std::string file = folder + fileName;
    if (!WriteFile(file, text))
        return 0;
    // Set before printing starts, so the caller has the path even if PrintFile fails.
    if (path)
        *path = file;
    return Platform::CPrintAction::PrintFile(file);
}
