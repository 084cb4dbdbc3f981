#pragma once

#include "platform/Prompts.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string_view>

class QMenu;
class QWidget;

// What the history views share: the colour values the log bar keeps (0x00BBGGRR) and the
// colour dialog; and for the graph panel, whose sample table is no tree widget, rows as text
// for the clipboard, a file or the printer and the context menu with its two colour entries
// (the history lists have the result lists' menu, tools/ResultListMenu.h, with the same
// entries). User-interface thread.

namespace HistoryViews {

// The line a history view shows while it has nothing of a device to show.
constexpr const char *EMPTY_PANE_TEXT = "There is nothing to show.";

QColor ColorFromRef(uint32_t crColor);
uint32_t RefFromColor(const QColor &color);
// Text of the single-byte core at the widget boundary.
QString FromBytes(std::string_view text);

// Each row followed by CR LF.
QString RowsText(const QStringList &rows);
// Writes the text to path as the result lists do, replacing the file; 1 on success, 0 when
// it cannot be written.
int WriteRowsFile(const QString &path, const QString &text);
// The result lists' save dialog; writes the chosen file. A file that cannot be written is
// left without a message.
void SaveRowsAs(QWidget *parent, const QString &text);
// Writes "ping.txt" in the user's folder for print files and hands it to the printer, as the
// Ping list does.
void PrintRows(const QString &text);
void CopyRows(const QString &text);
// The system colour dialog, preset with the colour; false when cancelled.
bool PickColor(IPrompts *prompts, QWidget *parent, uint32_t current, uint32_t *chosen);

// The context menu "&Save as", "&Clear", "&Print", "Cop&y", "Select &All", then
// "Background Color" and "Text Color"; an entry without a handler is disabled.
struct CHistoryMenu
{
    bool bSave = false;
    bool bClear = false;
    bool bPrint = false;
    bool bCopy = false;
    bool bSelectAll = true;
    std::function<void()> onSave, onClear, onPrint, onCopy, onSelectAll, onBackColor, onTextColor;
};
// The caller owns the menu.
QMenu *CreateHistoryMenu(QWidget *parent, const CHistoryMenu &entries);

constexpr int ID_LOG_SELECT_ALL = 2803;
constexpr int ID_LOG_COPY = 2804;
constexpr int ID_LOG_SAVE = 2805;
constexpr int ID_LOG_CLEAR = 2806;
constexpr int ID_LOG_PRINT = 2807;
constexpr int ID_BACK_COLOR = 2808;
constexpr int ID_TEXT_COLOR = 2809;

} // namespace HistoryViews
