#pragma once

#include "platform/Prompts.h"

#include <QTreeWidget>

#include <cstdint>

class CResultListMenu;

// A report list of the log bar's history views: three columns, full-row selection, sorting
// by a header click without regard to case, and the result lists' context menu with the
// history views' colour entries, whose choice goes to the log bar through the two signals.
// User-interface thread.
class CHistoryList : public QTreeWidget
{
    Q_OBJECT
public:
    CHistoryList(const QStringList &headers, QWidget *parent = nullptr);

    void SelectAllRows();
    void CopyRows() const;
    void SaveRows();
    void PrintRows() const;
    int HasRows() const { return topLevelItemCount() > 0; }
    int HasSelectedRows() const;

    // The header click: that column becomes the sort column and the direction turns over.
    void OnHeaderClicked(int column);
    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortDescending() const { return m_bSortDescending; }

    // The list's own colours; the log bar sets both on all its lists.
    void SetBackColor(uint32_t crColor);
    void SetTextColor(uint32_t crColor);
    uint32_t GetBackColor() const { return m_crBackColor; }
    uint32_t GetTextColor() const { return m_crTextColor; }

    // The context menu as it would open now; the caller owns it.
    QMenu *CreateContextMenu(QWidget *parent);
    // The colour dialog of the menu's colour entries; null: the dialog. Not owned.
    void SetPrompts(IPrompts *prompts) { m_pPrompts = prompts; }

signals:
    void BackColorChosen(uint32_t crColor);
    void TextColorChosen(uint32_t crColor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Without rows the list says in a line that there is nothing to show.
    void paintEvent(QPaintEvent *event) override;
    // The "&Clear" entry: only the event list has one.
    virtual bool CanClear() const { return false; }
    virtual void ClearRows() {}
    // Sorts again by the user's last header click, after the rows were loaded anew.
    void ApplySort();
    QTreeWidgetItem *NewRow(const QStringList &texts);

private:
    friend class CHistoryListMenu;

    // The menu opens itself on the list's context-menu requests; rows are joined by a tab.
    CResultListMenu *m_pMenu;
    IPrompts *m_pPrompts = nullptr;
    int m_nSortColumn = -1;
    int m_bSortDescending = 1;
    uint32_t m_crBackColor = 0xFFFFFF;
    uint32_t m_crTextColor = 0x000000;
};
