/*
 * Shows one interface's values as name and value rows and lets the user save, clear, print or copy
 * them from a context menu. ShowValues fills the rows, and its opener may call it again with newer
 * values until Clear stops further filling. Save, print and copy all take their text from
 * ListText, so they give what the list shows at that moment. The event filter opens the menu,
 * which is built anew each time so that its enabled items match the current rows and selection.
 */
#include "InterfaceDataDlg.h"

#include "InterfaceTypes.h"
#include "platform/PrintAction.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int HELP_TOPIC = 2;

// Returns 1 when the whole text is in place, else 0. QSaveFile writes to a temporary file and
// replaces the target in commit, which also reports an earlier failed write, so a failure leaves
// an existing file as it was. The file is opened without text mode, so each CR LF is written
// unchanged.
int WriteText(const QString &path, const std::string &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit() ? 1 : 0;
}

} // namespace

CInterfaceDataDlg::CInterfaceDataDlg(const CInterfaceItem &item, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SNMP Interface Data"));
    auto *layout = new QVBoxLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("list1007"));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({QStringLiteral("Object name"), QStringLiteral("Value")});
    m_pList->header()->resizeSection(0, 150);
    m_pList->header()->resizeSection(1, 200);
    ShowValues(item);
    // Both widgets are watched: a mouse menu request over the rows arrives at the viewport, one
    // from the keyboard at the list, which has the focus.
    m_pList->viewport()->installEventFilter(this);
    m_pList->installEventFilter(this);
    layout->addWidget(m_pList);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The lambda reads m_pPrompts when Help is pressed, so prompts set after construction are
    // used.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC); });
    layout->addWidget(buttons);
    resize(400, 480);
}

void CInterfaceDataDlg::ShowValues(const CInterfaceItem &item)
{
    if (m_bCleared)
        return;
    const auto rows = InterfaceDataRows(item);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows are matched by position and reused, which keeps their selection through a refresh.
        // If the first call gave 22 rows and the next gives 26, the first 22 get new text and four
        // are appended.
        QTreeWidgetItem *row = m_pList->topLevelItem(static_cast<int>(i));
        if (!row)
            row = new QTreeWidgetItem(m_pList);
        const auto &[name, value] = rows[i];
        row->setText(0, QString::fromStdString(name));
        // Values are single-byte text from the agent; shown as Latin-1 so no octet is lost.
        row->setText(1, QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
    }
}

void CInterfaceDataDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC);
        return;
    }
    QDialog::keyPressEvent(event);
}

std::string CInterfaceDataDlg::ListText(bool selectedOnly) const
{
    std::string text;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_pList->topLevelItem(i);
        // Selected rows come out in list order, not in the order the user picked them.
        if (selectedOnly && !row->isSelected())
            continue;
        // The Latin-1 conversion undoes the one in ShowValues, so the agent's octets come back
        // unchanged. A row reads, for example, "ifIndex", two blanks, "3", CR LF.
        text += row->text(0).toLatin1().toStdString() + "  " +
                row->text(1).toLatin1().toStdString() + "\r\n";
    }
    return text;
}

QMenu *CInterfaceDataDlg::CreateMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The enabled states are fixed here, when the menu is created; a menu kept longer would not
    // follow later changes to the list.
    const bool rows = m_pList->topLevelItemCount() > 0;
    const bool selected = !m_pList->selectedItems().isEmpty();
    struct Entry
    {
        int id;
        const char *text;
        bool enabled;
        void (CInterfaceDataDlg::*handler)();
    };
    const Entry entries[] = {{ID_SAVE_AS, "&Save as", rows, &CInterfaceDataDlg::SaveAs},
                             {ID_CLEAR, "&Clear", rows, &CInterfaceDataDlg::Clear},
                             {ID_PRINT, "&Print", rows, &CInterfaceDataDlg::Print},
                             {ID_COPY, "Cop&y", selected, &CInterfaceDataDlg::Copy}};
    for (const Entry &entry : entries) {
        QAction *action = menu->addAction(QString::fromLatin1(entry.text));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, entry.handler);
    }
    return menu;
}

void CInterfaceDataDlg::OpenMenuAt(const QPoint &globalPos)
{
    // exec returns only when the menu has closed, so it can be deleted right after. A function in
    // m_fnShowMenu must not keep the pointer beyond its call.
    QMenu *menu = CreateMenu(this);
    if (m_fnShowMenu)
        m_fnShowMenu(menu);
    else
        menu->exec(globalPos);
    delete menu;
}

bool CInterfaceDataDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto *context = static_cast<QContextMenuEvent *>(event);
        if (watched == m_pList->viewport() && context->reason() == QContextMenuEvent::Mouse) {
            OpenMenuAt(context->globalPos());
            return true;
        }
        if (watched == m_pList && context->reason() != QContextMenuEvent::Mouse) {
            // From the keyboard: at the first selected row, else at the rows' top left.
            const QList<QTreeWidgetItem *> selected = m_pList->selectedItems();
            const QPoint at = selected.isEmpty()
                                  ? QPoint(0, 0)
                                  : m_pList->visualItemRect(selected.front()).topLeft();
            // visualItemRect gives viewport coordinates, so the point is mapped through the
            // viewport; mapping through the list would miss the header's height.
            OpenMenuAt(m_pList->viewport()->mapToGlobal(at));
            return true;
        }
        // The column headers have no menu.
        return watched == m_pList;
    }
    return QDialog::eventFilter(watched, event);
}

void CInterfaceDataDlg::Message(const QString &text)
{
    PromptsOrDialogs(m_pPrompts).ShowMessage(this, QString(), text, MessageKind::Warning);
}

void CInterfaceDataDlg::SaveAs()
{
    const QString path =
        m_fnGetSavePath ? m_fnGetSavePath(this)
                        : QFileDialog::getSaveFileName(this, QString(), QStringLiteral("*.txt"),
                                                       QString::fromLatin1(TEXT_FILE_FILTER));
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return;
    // Only a name without a suffix gets one: "report" becomes "report.txt", while "report.log"
    // stays.
    QString file = path;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".txt");
    // A file that cannot be created is skipped without a word.
    WriteText(file, ListText(false));
}

void CInterfaceDataDlg::Clear()
{
    m_pList->clear();
    // What the user cleared stays cleared; a refresh would bring the rows back unasked.
    m_bCleared = true;
}

void CInterfaceDataDlg::Print()
{
    const std::string folder = Platform::CPrintAction::UserTempDirectory();
    if (folder.empty())
        return;
    // The name is appended without a separator, so the folder text has to end in one. The file
    // name is fixed, so each print replaces the file of the one before.
    const std::string path = folder + PRINT_FILE;
    if (!WriteText(QString::fromStdString(path), ListText(false)))
        return;
    // Recorded only once the file has been written; after a failed write it still names the last
    // good one.
    m_strLastPrintPath = path;
    Platform::CPrintAction::PrintFile(path);
}

void CInterfaceDataDlg::Copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        Message(QStringLiteral("Cannot open the Clipboard"));
        return;
    }
    // Called directly with no row selected, this sets an empty text; the menu disables the item in
    // that case.
    clipboard->setText(QString::fromLatin1(ListText(true)));
}
