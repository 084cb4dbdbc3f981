/*
 * Adds a context menu to a result list and carries out its commands on the rows. The event filter
 * catches the request and picks the position, OpenAt builds the menu with CreateMenu and shows it,
 * and the chosen action calls a handler here. Save and print take their text from ListText, which
 * builds each line with RowText; copy does the same for the selected rows. The object is a child
 * of the list it serves and is deleted with it.
 */
#include "tools/ResultListMenu.h"

#include "tools/ListText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include <vector>

CResultListMenu::CResultListMenu(QTreeWidget *list, std::string separator, std::string printFile)
    : QObject(list)
    , m_pList(list)
    , m_strSeparator(std::move(separator))
    , m_strPrintFile(std::move(printFile))
{
    // The viewport gets the mouse's requests, the list itself the keyboard's and those the
    // header passes on.
    m_pList->installEventFilter(this);
    m_pList->viewport()->installEventFilter(this);
}

bool CResultListMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    auto *request = static_cast<QContextMenuEvent *>(event);
    // The reason is tested before the source: a keyboard request has no mouse click behind it, so
    // the position comes from the selection.
    if (request->reason() == QContextMenuEvent::Keyboard)
        OpenAt(KeyboardPosition());
    else if (watched == m_pList->viewport())
        OpenAt(request->globalPos());
    // A click on the headers or the frame opens nothing.
    return true;
}

QMenu *CResultListMenu::CreateMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool rows = m_pList->topLevelItemCount() > 0;
    const auto add = [&](int id, const char *text, void (CResultListMenu::*handler)(),
                         bool enabled) {
        QAction *action = menu->addAction(QString::fromLatin1(text), this, handler);
        // The id travels with the action, so an item can be found without comparing its text.
        action->setData(id);
        action->setEnabled(enabled);
    };
    add(ID_SAVE_AS, "&Save as", &CResultListMenu::SaveAs, rows);
    add(ID_CLEAR, "&Clear", &CResultListMenu::Clear, rows);
    add(ID_PRINT, "&Print", &CResultListMenu::Print, rows);
    add(ID_COPY, "Cop&y", &CResultListMenu::Copy, !m_pList->selectedItems().isEmpty());
    add(ID_SELECT_ALL, "Select &All", &CResultListMenu::SelectAll, true);
    return menu;
}

void CResultListMenu::OpenAt(const QPoint &globalPos)
{
    QMenu *menu = CreateMenu(m_pList);
    // popup() returns while the menu is still open, so the menu deletes itself on closing. With
    // the hook set popup() is not called, and the close() below triggers that deletion.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (m_fnShowMenu) {
        menu->move(globalPos);
        m_fnShowMenu(menu);
        menu->close();
        return;
    }
    menu->popup(globalPos);
}

QPoint CResultListMenu::KeyboardPosition() const
{
    QPoint corner(0, 0);
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_pList->topLevelItem(row);
        if (item->isSelected()) {
            // visualItemRect is in viewport coordinates, which is why the viewport does the
            // mapping to the screen.
            corner = m_pList->visualItemRect(item).topLeft();
            break;
        }
    }
    return m_pList->viewport()->mapToGlobal(corner);
}

std::string CResultListMenu::RowText(int row) const
{
    // A row number outside the list gives a null item and so an empty text.
    QTreeWidgetItem *item = m_pList->topLevelItem(row);
    if (!item)
        return std::string();
    std::vector<std::string> columns;
    for (int column = 0; column < m_pList->columnCount(); ++column)
        columns.push_back(item->text(column).toStdString());
    return CListText::JoinRow(columns, m_strSeparator);
}

std::string CResultListMenu::ListText(bool selectedOnly) const
{
    std::vector<std::string> rows;
    // Walking the rows keeps the order shown in the list, whatever order they were selected in.
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        if (!selectedOnly || m_pList->topLevelItem(row)->isSelected())
            rows.push_back(RowText(row));
    }
    return CListText::JoinLines(rows);
}

int CResultListMenu::SaveTo(const QString &path) const
{
    // Encoded here and decoded again in WriteFile, as the path travels as a byte string.
    return CListText::WriteFile(QFile::encodeName(path).toStdString(), ListText(false));
}

void CResultListMenu::SaveAs()
{
    if (m_pList->topLevelItemCount() == 0)
        return;
    // Stays empty if the user cancels, which skips the save.
    QString path;
    if (m_fnGetSavePath) {
        path = m_fnGetSavePath(m_pList->window());
    } else {
        QFileDialog dialog(m_pList->window(), QStringLiteral("Save As"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The chosen file is replaced without a question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(QString::fromLatin1(TEXT_FILE_FILTER));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    // A file that cannot be written stays as it was, without a message.
    if (!path.isEmpty())
        SaveTo(path);
}

void CResultListMenu::Clear()
{
    m_pList->clear();
}

void CResultListMenu::Print()
{
    if (m_pList->topLevelItemCount() == 0)
        return;
    // Cleared first, so after a failed write it does not still name the previous file.
    m_strLastPrintPath.clear();
    CListText::PrintText(m_strPrintFile, ListText(false), &m_strLastPrintPath);
}

void CResultListMenu::Copy()
{
    if (m_pList->selectedItems().isEmpty())
        return;
    QApplication::clipboard()->setText(QString::fromStdString(ListText(true)));
}

void CResultListMenu::SelectAll()
{
    m_pList->selectAll();
}
