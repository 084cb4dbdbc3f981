/*
 * Carries the shared actions of the history views: it joins rows into text, writes, prints or
 * copies that text, and builds the context menu from a filled CHistoryMenu. Saving and printing
 * both go through WriteRowsFile; printing needs the file because the printer is handed a path. The
 * colour functions convert between QColor and the packed 32-bit value, and PickColor uses both
 * directions. No state is kept between calls.
 */
#include "historyviews/HistoryListActions.h"

#include "platform/PrintAction.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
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
    QFile file(path);
    // Opened without the Text flag, so the CR LF already in the rows is written unchanged on every
    // platform.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    const QByteArray bytes = text.toUtf8();
    // QFile buffers its writes, so a full disk may show only at the flush; both results count for
    // success.
    return file.write(bytes) == bytes.size() && file.flush() ? 1 : 0;
}

void SaveRowsAs(QWidget *parent, const QString &text)
{
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All files (*.*)")});
    // Added when the typed name has no suffix: "rows" is saved as "rows.txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    WriteRowsFile(dialog.selectedFiles().constFirst(), text);
}

void PrintRows(const QString &text)
{
    const std::string folder = Platform::CPrintAction::UserTempDirectory();
    if (folder.empty())
        return;
    // The name is appended directly, so the folder text has to end with its own separator. The
    // fixed name means that each print replaces the file of the one before.
    const QString path = QString::fromStdString(folder) + QStringLiteral("ping.txt");
    if (WriteRowsFile(path, text))
        Platform::CPrintAction::PrintFile(path.toStdString());
}

void CopyRows(const QString &text)
{
    if (QClipboard *clipboard = QApplication::clipboard())
        clipboard->setText(text);
}

bool PickColor(QWidget *parent, uint32_t current, uint32_t *chosen)
{
    const QColor color = QColorDialog::getColor(ColorFromRef(current), parent, QString(),
                                                QColorDialog::DontUseNativeDialog);
    // An invalid colour is how the dialog reports Cancel; the output is then left untouched.
    if (!color.isValid())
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
