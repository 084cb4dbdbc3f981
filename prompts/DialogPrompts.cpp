#include "prompts/DialogPrompts.h"

#include "prompts/InputDialog.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPointer>

#include <cstdlib>

namespace {

// The object name of a parent's notice box, by which a later notice finds it.
constexpr const char *NOTICE_BOX_NAME = "promptsNotice";

QMessageBox *FindNotice(QWidget *parent)
{
    if (!parent)
        return nullptr;
    return parent->findChild<QMessageBox *>(QLatin1String(NOTICE_BOX_NAME),
                                            Qt::FindDirectChildrenOnly);
}

void ShowNotice(QWidget *parent, const QString &title, const QString &text, bool open)
{
    if (QMessageBox *box = FindNotice(parent)) {
        box->setText(text);
        return;
    }
    if (!open)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QLatin1String(NOTICE_BOX_NAME));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

QMessageBox::StandardButton ButtonOf(QuestionAnswer answer)
{
    switch (answer) {
    case QuestionAnswer::Yes:
        return QMessageBox::Yes;
    case QuestionAnswer::No:
        return QMessageBox::No;
    case QuestionAnswer::Cancel:
        break;
    }
    return QMessageBox::Cancel;
}

// The font dialog selects a style by its name and, given none, takes the family's first one
// (often its oblique): name the style whose weight and slant the font has. Among equals the
// plainest name wins, as condensed and other widths carry longer names.
QFont WithStyleName(const QFont &font)
{
    const QString family = QFontInfo(font).family();
    QString best;
    int bestDistance = 0;
    for (const QString &style : QFontDatabase::styles(family)) {
        // Italic and oblique faces both count as slanted.
        if (QFontDatabase::font(family, style, 12).italic() != font.italic())
            continue;
        const int distance = std::abs(QFontDatabase::weight(family, style) - font.weight());
        if (best.isEmpty() || distance < bestDistance ||
            (distance == bestDistance && style.size() < best.size())) {
            best = style;
            bestDistance = distance;
        }
    }
    QFont named = font;
    if (!best.isEmpty())
        named.setStyleName(best);
    return named;
}

} // namespace

CDialogPrompts::CDialogPrompts(std::function<void(int topic)> help)
    : m_fnHelp(std::move(help))
{}

void CDialogPrompts::ShowMessage(QWidget *parent, const QString &title, const QString &text,
                                 MessageKind kind)
{
    switch (kind) {
    case MessageKind::Plain:
        QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent).exec();
        return;
    case MessageKind::Information:
        QMessageBox::information(parent, title, text);
        return;
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        return;
    case MessageKind::Notice:
        ShowNotice(parent, title, text, true);
        return;
    case MessageKind::NoticeUpdate:
        ShowNotice(parent, title, text, false);
        return;
    }
}

QuestionAnswer CDialogPrompts::AskQuestion(QWidget *parent, const QString &title,
                                           const QString &text, QuestionButtons buttons,
                                           QuestionAnswer preset)
{
    QMessageBox::StandardButtons shown = QMessageBox::Yes | QMessageBox::No;
    if (buttons == QuestionButtons::YesNoCancel)
        shown |= QMessageBox::Cancel;
    switch (QMessageBox::question(parent, title, text, shown, ButtonOf(preset))) {
    case QMessageBox::Yes:
        return QuestionAnswer::Yes;
    case QMessageBox::No:
        return QuestionAnswer::No;
    default:
        // Escape on a box without Cancel is its No.
        return buttons == QuestionButtons::YesNoCancel ? QuestionAnswer::Cancel
                                                       : QuestionAnswer::No;
    }
}

bool CDialogPrompts::HasHelp() const
{
    return static_cast<bool>(m_fnHelp);
}

void CDialogPrompts::ShowHelp(int topic)
{
    if (m_fnHelp)
        m_fnHelp(topic);
}

bool CDialogPrompts::ChooseColour(QWidget *parent, const QString &title, QColor &colour)
{
    const QColor chosen = QColorDialog::getColor(colour, parent, title);
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}

bool CDialogPrompts::ChooseFont(QWidget *parent, QFont &font, QColor &colour)
{
    QFontDialog dialog(parent);
    dialog.setCurrentFont(WithStyleName(font));
    // What the dialog shows of the font (a face that is not installed shows as another one):
    // OK on that is no change.
    const QFont shown = dialog.currentFont();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (!(dialog.currentFont() == shown))
        font = dialog.currentFont();
    // The font dialog has no colour: the colour dialog follows it.
    const QColor chosen = QColorDialog::getColor(colour, parent);
    if (chosen.isValid())
        colour = chosen;
    return true;
}

bool CDialogPrompts::AskText(QWidget *parent, const QString &prompt, QString &answer)
{
    CInputDialog dialog(parent);
    dialog.m_strPrompt = prompt;
    dialog.m_strAnswer = answer;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    answer = dialog.m_strAnswer;
    return true;
}

IPrompts &PromptsOrDialogs(IPrompts *prompts)
{
    static CDialogPrompts dialogs;
    return prompts ? *prompts : dialogs;
}
