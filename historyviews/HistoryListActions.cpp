#include "historyviews/HistoryListActions.h"

#include "prompts/DialogPrompts.h"

#include "tools/ListText.h"
#include "tools/ResultListMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>

namespace HistoryViews {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
// ignored.
QColor ColorFromRef(uint32_t crColor)
{
    return QColor(int(crColor & 0xFF), int((crColor >> 8) & 0xFF), int((crColor >> 16) & 0xFF));
}

// The reverse of ColorFromRef for the three colour bytes. Alpha is dropped and the top byte is
// left 0.
uint32_t RefFromColor(const QColor &color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

QString FromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The last row ends in CR LF too, and no rows give an empty text.
QString RowsText(const QStringList &rows)
{
    QString text;
    for (const QString &row : rows)
        text += row + QStringLiteral("\r\n");
    return text;
}

int WriteRowsFile(const QString &path, const QString &text)
{
    return CListText::WriteFile(QFile::encodeName(path).toStdString(), text.toUtf8().toStdString());
}

void SaveRowsAs(QWidget *parent, const QString &text)
{
    const QString path = CResultListMenu::AskSavePath(parent);
    if (!path.isEmpty())
        WriteRowsFile(path, text);
}

void PrintRows(const QString &text)
{
    CListText::PrintText(CListText::PING_PRINT_FILE, text.toUtf8().toStdString());
}

void CopyRows(const QString &text)
{
    if (QClipboard *clipboard = QApplication::clipboard())
        clipboard->setText(text);
}

bool PickColor(IPrompts *prompts, QWidget *parent, uint32_t current, uint32_t *chosen)
{
    QColor color = ColorFromRef(current);
    if (!PromptsOrDialogs(prompts).ChooseColour(parent, QString(), color))
        return false;
    *chosen = RefFromColor(color);
    return true;
}

QMenu *CreateHistoryMenu(QWidget *parent, const CHistoryMenu &entries)
{
    auto *menu = new QMenu(parent);
    // The id goes into the action's data, where a caller can find an entry without relying on its
    // text. The menu is the connection's context, so the handlers are dropped together with it.
    auto add = [menu](const char *text, int id, bool enabled, const std::function<void()> &run) {
        QAction *action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setEnabled(enabled && run);
        if (run)
            QObject::connect(action, &QAction::triggered, menu, run);
    };
    add("&Save as", ID_LOG_SAVE, entries.bSave, entries.onSave);
    add("&Clear", ID_LOG_CLEAR, entries.bClear, entries.onClear);
    menu->addSeparator();
    add("&Print", ID_LOG_PRINT, entries.bPrint, entries.onPrint);
    add("Cop&y", ID_LOG_COPY, entries.bCopy, entries.onCopy);
    add("Select &All", ID_LOG_SELECT_ALL, entries.bSelectAll, entries.onSelectAll);
    menu->addSeparator();
    add("Background Color", ID_BACK_COLOR, true, entries.onBackColor);
    add("Text Color", ID_TEXT_COLOR, true, entries.onTextColor);
    return menu;
}

} // namespace HistoryViews
