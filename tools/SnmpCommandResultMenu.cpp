/*
 * Opens a pop-up menu over a result tree and runs its commands on the tree's rows. The event
 * filter watches the tree and its viewport and picks the position; OpenAt then shows a menu that
 * CreateMenu builds afresh from the current rows and selection. Saving, printing and copying take
 * their text from ListText, so they share one row format, and the first two write it through
 * WriteText.
 */
#include "tools/SnmpCommandResultMenu.h"

#include "platform/PrintAction.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QTreeWidget>

namespace {

// QSaveFile collects the data apart from the target and replaces it only in commit(), so a failed
// save leaves an older file intact. commit() also fails after a write error, which is why write()
// is not checked on its own.
int WriteText(const QString &path, const std::string &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit() ? 1 : 0;
}

} // namespace

CSnmpCommandResultMenu::CSnmpCommandResultMenu(QTreeWidget *list)
    : QObject(list)
    , m_pList(list)
{
    // Right clicks on rows arrive at the viewport, while the menu key goes to the tree, so both
    // need the filter.
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
}

std::string CSnmpCommandResultMenu::ListText(bool selectedOnly) const
{
    std::string text;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_pList->topLevelItem(i);
        if (selectedOnly && !row->isSelected())
            continue;
        // Characters outside Latin-1 are lost here, so the text holds one byte per character.
        text += row->text(0).toLatin1().toStdString() + "  " +
                row->text(1).toLatin1().toStdString() + "\r\n";
    }
    return text;
}

QMenu *CSnmpCommandResultMenu::CreateMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool rows = m_pList->topLevelItemCount() > 0;
    const bool selected = !m_pList->selectedItems().isEmpty();
    struct Entry
    {
        int id;
        const char *text;
        bool enabled;
        void (CSnmpCommandResultMenu::*handler)();
    };
    // Save, clear and print need at least one row, copy needs a selection, and Select All stays
    // enabled even on an empty list.
    const Entry entries[] = {
        {ID_SAVE_AS, "&Save as", rows, &CSnmpCommandResultMenu::SaveAs},
        {ID_CLEAR, "&Clear", rows, &CSnmpCommandResultMenu::Clear},
        {ID_PRINT, "&Print", rows, &CSnmpCommandResultMenu::Print},
        {ID_COPY, "Cop&y", selected, &CSnmpCommandResultMenu::Copy},
        {ID_SELECT_ALL, "Select &All", true, &CSnmpCommandResultMenu::SelectAll}};
    for (const Entry &entry : entries) {
        QAction *action = menu->addAction(QString::fromLatin1(entry.text));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, entry.handler);
    }
    return menu;
}

void CSnmpCommandResultMenu::OpenAt(const QPoint &globalPos)
{
    QMenu *menu = CreateMenu(m_pList);
    if (m_fnShowMenu)
        m_fnShowMenu(menu);
    else
        menu->exec(globalPos);
    // exec() returns after the chosen action's handler has run, so the menu can be deleted here.
    delete menu;
}

bool CSnmpCommandResultMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    auto *context = static_cast<QContextMenuEvent *>(event);
    if (watched == m_pList->viewport() && context->reason() == QContextMenuEvent::Mouse) {
        OpenAt(context->globalPos());
        return true;
    }
    // A request without the mouse has no useful pointer position, so the menu is placed by the
    // selection instead.
    if (watched == m_pList && context->reason() != QContextMenuEvent::Mouse) {
        const QList<QTreeWidgetItem *> selected = m_pList->selectedItems();
        const QPoint at =
            selected.isEmpty() ? QPoint(0, 0) : m_pList->visualItemRect(selected.front()).topLeft();
        // visualItemRect() counts from the viewport, so the viewport has to do the mapping; the
        // tree's own origin lies above the column headers.
        OpenAt(m_pList->viewport()->mapToGlobal(at));
        return true;
    }
    // The column headers have no menu.
    return watched == m_pList;
}

void CSnmpCommandResultMenu::SaveAs()
{
    QWidget *parent = m_pList->window();
    const QString path =
        m_fnGetSavePath ? m_fnGetSavePath(parent)
                        : QFileDialog::getSaveFileName(parent, QString(), QStringLiteral("*.txt"),
                                                       QString::fromLatin1(TEXT_FILE_FILTER));
    if (path.isEmpty())
        return;
    QString file = path;
    // "result" becomes "result.txt", while "result.log" keeps its ending.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".txt");
    // A file that cannot be created is skipped without a word.
    WriteText(file, ListText(false));
}

void CSnmpCommandResultMenu::Clear()
{
    m_pList->clear();
}

void CSnmpCommandResultMenu::Print()
{
    const std::string folder = Platform::CPrintAction::UserTempDirectory();
    if (folder.empty())
        return;
    // The two parts are joined as they are, so the folder must end with its separator. The name is
    // fixed, so each print replaces the file of the one before.
    const std::string path = folder + PRINT_FILE;
    if (!WriteText(QString::fromStdString(path), ListText(false)))
        return;
    m_strLastPrintPath = path;
    Platform::CPrintAction::PrintFile(path);
}

void CSnmpCommandResultMenu::Copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        const QString text = QStringLiteral("Cannot open the Clipboard");
        if (m_fnMessage)
            m_fnMessage(text);
        else
            QMessageBox::warning(m_pList->window(), QString(), text);
        return;
    }
    // Reverses the Latin-1 conversion in ListText, so both must use the same encoding.
    clipboard->setText(QString::fromLatin1(ListText(true)));
}

void CSnmpCommandResultMenu::SelectAll()
{
    m_pList->selectAll();
}
