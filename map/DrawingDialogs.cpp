/*
 * Builds and runs the property dialogs for lines, shapes and texts, and gives the map objects one
 * entry point to them. An Edit method of CDrawingDialogs copies the caller's data into a fresh
 * dialog's fields, and DoModal fills the controls from these fields and runs the dialog. OK
 * reaches the dialog's accept, which takes the controls back into the fields, and the Edit method
 * then copies them to the caller. The line and shape dialogs share their width and colour rows
 * through CDrawingPropertiesDlg, and messages, help and the colour and font choosers go through
 * IPrompts.
 */
#include "map/DrawingDialogs.h"

#include "map/MapColor.h"
#include "map/MapFont.h"
#include "map/MapPen.h"
#include "map/MapString.h"
#include "map/MapText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Entries of the picture boxes: text, picture, item value.
struct CPictureEntry
{
    const char *text;
    // Stored as the item's data and read back by TakeValue, so the order of a table's entries only
    // decides the order on screen.
    int value;
};

constexpr CPictureEntry STYLE_ENTRIES[] = {{"Solid", PS_SOLID},
                                           {"Dash", PS_DASH},
                                           {"Dot", PS_DOT},
                                           {"Dash dot", PS_DASHDOT},
                                           {"Dash dot dot", PS_DASHDOTDOT}};
// Head placements: 0 at the start, 1 both ends, 2 at the end.
constexpr CPictureEntry DIRECTION_ENTRIES[] = {{"Right", 2}, {"Left", 0}, {"Both", 1}};
constexpr CPictureEntry PATTERN_ENTRIES[] = {
    {"Back Diagonal", HS_BDIAGONAL},  {"Cross", HS_CROSS},
    {"Diagonal Cross", HS_DIAGCROSS}, {"Forward Diagonal", HS_FDIAGONAL},
    {"Horizontal", HS_HORIZONTAL},    {"Vertical", HS_VERTICAL},
    {"None", MAP_PATTERN_SOLID}};

// The drawing functions below use fixed coordinates made for this size, such as row 8 as the
// middle of 16, so they have to change together with it.
constexpr QSize PICTURE_SIZE(32, 16);

QPixmap BlankPicture()
{
    QPixmap picture(PICTURE_SIZE);
    // A new pixmap has undefined contents until it is filled.
    picture.fill(Qt::transparent);
    return picture;
}

QPixmap StylePicture(int style)
{
    QPixmap picture = BlankPicture();
    QPainter painter(&picture);
    painter.setPen(MapPen(style, 0));
    painter.drawLine(1, 8, 30, 8);
    return picture;
}

QPixmap DirectionPicture(int placement)
{
    QPixmap picture = BlankPicture();
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawLine(4, 8, 27, 8);
    // Two independent tests cover the three placements: 2 draws only the right head, 0 only the
    // left one, and 1 passes both tests and draws both. The shaft from 4 to 27 ends inside the
    // heads, so no gap shows.
    if (placement != 0)
        painter.drawPolygon(QPolygon({QPoint(30, 8), QPoint(24, 4), QPoint(24, 12)}));
    if (placement != 2)
        painter.drawPolygon(QPolygon({QPoint(1, 8), QPoint(7, 4), QPoint(7, 12)}));
    return picture;
}

QPixmap PatternPicture(int pattern)
{
    QPixmap picture = BlankPicture();
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.setBrush(MapBrush(pattern, 0));
    // With a one-pixel pen the outline covers columns 1 to 30 and rows 1 to 14, which leaves a
    // margin of one pixel on every side of the 32 by 16 picture.
    painter.drawRect(1, 1, 29, 13);
    return picture;
}

// Adds to what the box already holds, so callers clear it first. The array is passed by reference
// to let the compiler deduce its length, and picture is called once per entry with that entry's
// value.
template<size_t N>
void FillPictureBox(QComboBox *box, const CPictureEntry (&entries)[N], QPixmap (*picture)(int))
{
    box->setIconSize(PICTURE_SIZE);
    for (const CPictureEntry &entry : entries)
        box->addItem(QIcon(picture(entry.value)), QString::fromLatin1(entry.text), entry.value);
}

void SelectValue(QComboBox *box, int value)
{
    // findData gives -1 for a value that is not in the table, and the box then shows no selection.
    // TakeValue skips such a box, so a value the dialog cannot show survives OK unchanged.
    box->setCurrentIndex(box->findData(value));
}

// The selected entry's value into field; an empty selection leaves it.
void TakeValue(const QComboBox *box, int32_t &field)
{
    // A disabled box does not count either: that is how the line dialog keeps the head placement
    // of kinds that offer no direction.
    if (box->isEnabled() && box->currentIndex() >= 0)
        field = box->currentData().toInt();
}

// A whole number within lo..hi from the edit, or the class library's standard message.
bool ValidateWidth(IPrompts &prompts, QWidget *dialog, QLineEdit *edit, int lo, int hi,
                   int32_t &value)
{
    // Blanks around the number are accepted, so " 7 " gives 7, while an empty text or "7.5" fails
    // the conversion and is treated like a number out of range. The value is written only on
    // success.
    bool ok = false;
    const int number = edit->text().trimmed().toInt(&ok);
    if (ok && number >= lo && number <= hi) {
        value = number;
        return true;
    }
    prompts.ShowMessage(
        dialog, QStringLiteral("Veltrax"),
        QStringLiteral("Please enter an integer between %1 and %2.").arg(lo).arg(hi),
        MessageKind::Warning);
    // Puts the user back in the field with its text selected, so that typing replaces the refused
    // entry.
    edit->setFocus();
    edit->selectAll();
    return false;
}

QDialogButtonBox *AddButtons(QDialog *dialog, QVBoxLayout *layout, IPrompts &prompts)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setEnabled(prompts.HasHelp());
    // The lambda keeps a reference to prompts, which therefore has to outlive the dialog. The help
    // role does not close the dialog.
    QObject::connect(help, &QPushButton::clicked, dialog,
                     [&prompts] { prompts.ShowHelp(DRAWING_HELP_TOPIC); });
    // accept is virtual, so this connection reaches the accept of the derived dialog, which can
    // refuse to close when the width is invalid.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

// True means the key is used up. F1 counts as used even when there is no help to show, so it is
// not passed on to QDialog.
bool IsHelpKey(QKeyEvent *event, IPrompts &prompts)
{
    if (event->key() != Qt::Key_F1)
        return false;
    if (prompts.HasHelp())
        prompts.ShowHelp(DRAWING_HELP_TOPIC);
    return true;
}

// The colour row: the swatch from the edit's left edge to the "..." button.
QWidget *ColorRow(QWidget *parent, CColorSwatch *&swatch, QPushButton *&button)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    swatch = new CColorSwatch(row);
    button = new QPushButton(QStringLiteral("..."), row);
    button->setFixedWidth(32);
    layout->addWidget(swatch, 1);
    layout->addWidget(button);
    return row;
}

// A modal dialog that is already open comes first, so that a new one is placed above it and not
// behind it. The result is null when the application has no active window.
QWidget *ActiveParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

} // namespace

CColorSwatch::CColorSwatch(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(40, 20);
}

void CColorSwatch::SetColor(uint32_t cr)
{
    m_crColor = cr;
    update();
}

void CColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    // Two-pixel sunken frame.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    // Everything from here on is drawn inside the frame. At the minimum size of 40 by 20 the
    // rectangle shrinks to 36 by 16, and the colour fills the inner 28 by 8.
    r.adjust(2, 2, -2, -2);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen reaches one pixel further right and down than the rectangle's
    // size, hence the correction by one.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.fillRect(r.adjusted(4, 4, -4, -4), ColorFromRef(m_crColor));
}

// What the drawing dialogs share.

CDrawingPropertiesDlg::CDrawingPropertiesDlg(QWidget *parent, IPrompts *prompts, uint32_t crColor)
    : QDialog(parent)
    , m_crColor(crColor)
    , m_prompts(PromptsOrDialogs(prompts))
{
    setWindowTitle(QStringLiteral("Properties"));
}

// Creates the width edit, the swatch and the colour button that ShowWidthAndColor, TakeWidth and
// ChooseColor use, so a derived constructor has to call it before any of these run. The text
// dialog does without these rows and gets its colour in ChooseFont.
void CDrawingPropertiesDlg::AddWidthAndColorRows(QFormLayout *form)
{
    m_pWidth = new QLineEdit(this);
    m_pWidth->setObjectName(QStringLiteral("width"));
    form->addRow(QStringLiteral("&Width:"), m_pWidth);
    form->addRow(QStringLiteral("&Color:"), ColorRow(this, m_pSwatch, m_pColorButton));
    connect(m_pColorButton, &QPushButton::clicked, this, &CDrawingPropertiesDlg::ChooseColor);
}

// Called from DoModal and not from the constructor, because the caller sets the fields between the
// two.
void CDrawingPropertiesDlg::ShowWidthAndColor(int32_t width)
{
    m_pWidth->setText(QString::number(width));
    m_pSwatch->SetColor(m_crColor);
}

bool CDrawingPropertiesDlg::TakeWidth(int lo, int hi, int32_t &field)
{
    return ValidateWidth(m_prompts, this, m_pWidth, lo, hi, field);
}

int CDrawingPropertiesDlg::RunModal()
{
    return exec() == QDialog::Accepted ? MAP_DIALOG_OK : MAP_DIALOG_CANCEL;
}

void CDrawingPropertiesDlg::ChooseColor()
{
    // The chooser starts from the current colour, and cancelling it leaves both field and swatch
    // alone. A new colour goes into the field at once, but for lines and shapes it reaches the
    // caller's data only with OK.
    QColor chosen = ColorFromRef(m_crColor);
    if (!m_prompts.ChooseColour(this, QString(), chosen))
        return;
    m_crColor = RefFromColor(chosen);
    m_pSwatch->SetColor(m_crColor);
}

void CDrawingPropertiesDlg::keyPressEvent(QKeyEvent *event)
{
    if (!IsHelpKey(event, m_prompts))
        QDialog::keyPressEvent(event);
}

// Line dialog.

CLinePropertiesDlg::CLinePropertiesDlg(QWidget *parent, IPrompts *prompts)
    : CDrawingPropertiesDlg(parent, prompts, 0x00FF00)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    AddWidthAndColorRows(form);
    m_pStyle = new QComboBox(this);
    m_pStyle->setObjectName(QStringLiteral("style"));
    form->addRow(QStringLiteral("&Style:"), m_pStyle);
    m_pDirection = new QComboBox(this);
    m_pDirection->setObjectName(QStringLiteral("direction"));
    form->addRow(QStringLiteral("&Direction:"), m_pDirection);
    layout->addLayout(form);
    AddButtons(this, layout, m_prompts);
}

int CLinePropertiesDlg::DoModal()
{
    ShowWidthAndColor(m_nWidth);
    m_pStyle->clear();
    FillPictureBox(m_pStyle, STYLE_ENTRIES, StylePicture);
    SelectValue(m_pStyle, m_nStyle);
    m_pDirection->clear();
    // Only kind 6 has a direction to choose. For other kinds the box stays empty and disabled, and
    // accept then leaves m_nHeadPlacement as it came in.
    if (m_nKind == 6) {
        FillPictureBox(m_pDirection, DIRECTION_ENTRIES, DirectionPicture);
        SelectValue(m_pDirection, m_nHeadPlacement);
        m_pDirection->setEnabled(true);
    } else {
        m_pDirection->setEnabled(false);
    }
    return RunModal();
}

void CLinePropertiesDlg::accept()
{
    // The width is checked before anything else is taken, so a refused OK changes no field and
    // keeps the dialog open. Lines may have width 0, while shapes start at 1.
    if (!TakeWidth(0, 10, m_nWidth))
        return;
    TakeValue(m_pStyle, m_nStyle);
    TakeValue(m_pDirection, m_nHeadPlacement);
    QDialog::accept();
}

// Shape dialog.

CShapePropertiesDlg::CShapePropertiesDlg(QWidget *parent, IPrompts *prompts)
    : CDrawingPropertiesDlg(parent, prompts, 0x00FF00)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_pFill = new QCheckBox(QStringLiteral("&Fill"), this);
    form->addRow(QString(), m_pFill);
    AddWidthAndColorRows(form);
    m_pStyle = new QComboBox(this);
    m_pStyle->setObjectName(QStringLiteral("style"));
    form->addRow(QStringLiteral("&Style:"), m_pStyle);
    m_pPattern = new QComboBox(this);
    m_pPattern->setObjectName(QStringLiteral("pattern"));
    form->addRow(QStringLiteral("&Pattern:"), m_pPattern);
    layout->addLayout(form);
    AddButtons(this, layout, m_prompts);
}

int CShapePropertiesDlg::DoModal()
{
    m_pFill->setChecked(m_bFill != 0);
    ShowWidthAndColor(m_nBorderWidth);
    m_pStyle->clear();
    FillPictureBox(m_pStyle, STYLE_ENTRIES, StylePicture);
    SelectValue(m_pStyle, m_nBorderStyle);
    m_pPattern->clear();
    FillPictureBox(m_pPattern, PATTERN_ENTRIES, PatternPicture);
    SelectValue(m_pPattern, m_nPattern);
    return RunModal();
}

void CShapePropertiesDlg::accept()
{
    if (!TakeWidth(1, 10, m_nBorderWidth))
        return;
    TakeValue(m_pStyle, m_nBorderStyle);
    TakeValue(m_pPattern, m_nPattern);
    // Any nonzero fill value that came in checked the box, and it goes back as exactly 1.
    m_bFill = m_pFill->isChecked() ? 1 : 0;
    QDialog::accept();
}

// Text dialog.

namespace {

// Left has to stay last. Its value is 0, which matches every format in DoModal's search, so an
// earlier place would hide the entries after it.
constexpr CPictureEntry ALIGN_ENTRIES[] = {
    {"Center", static_cast<int>(DT_CENTER)}, {"Right", static_cast<int>(DT_RIGHT)}, {"Left", 0}};

// The preview: the text in its font, colour and format, 2 pixels inside a framed box.
class CTextPreview : public QWidget
{
public:
    explicit CTextPreview(CTextPropertiesDlg *dialog)
        : QWidget(dialog)
        , m_pDialog(dialog)
    {
        setMinimumSize(200, 60);
    }

protected:
    // Reads the dialog's fields afresh on every paint, so a change needs only an update of this
    // widget to show. Without a font the widget's own one is used.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect box = rect().adjusted(0, 0, -1, -1);
        painter.setPen(Qt::black);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRect(box);
        if (m_pDialog->m_pFont)
            painter.setFont(m_pDialog->m_pFont->GetFont());
        painter.setPen(ColorFromRef(m_pDialog->m_crColor));
        painter.drawText(box.adjusted(2, 2, -2, -2),
                         TextFlagsToQt(static_cast<uint32_t>(m_pDialog->m_nFormat)),
                         m_pDialog->m_strText);
    }

private:
    // The dialog is also the parent widget, so it outlives the preview.
    CTextPropertiesDlg *m_pDialog;
};

} // namespace

CTextPropertiesDlg::CTextPropertiesDlg(QWidget *parent, IPrompts *prompts)
    : CDrawingPropertiesDlg(parent, prompts, 0)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_pAlign = new QComboBox(this);
    m_pAlign->setObjectName(QStringLiteral("align"));
    form->addRow(QStringLiteral("&Align:"), m_pAlign);
    m_pText = new QPlainTextEdit(this);
    m_pText->setObjectName(QStringLiteral("text"));
    m_pText->setMaximumHeight(70);
    form->addRow(QStringLiteral("&Text:"), m_pText);
    m_pMultiLine = new QCheckBox(QStringLiteral("&Multiline"), this);
    m_pFontButton = new QPushButton(QStringLiteral("Font"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(m_pMultiLine);
    row->addStretch(1);
    row->addWidget(m_pFontButton);
    form->addRow(QString(), row);
    m_pPreview = new CTextPreview(this);
    form->addRow(QStringLiteral("&Style:"), m_pPreview);
    layout->addLayout(form);
    AddButtons(this, layout, m_prompts);
    connect(m_pFontButton, &QPushButton::clicked, this, &CTextPropertiesDlg::ChooseFont);
}

// Meant to run once per dialog object, as EditText does, because each run connects the change
// signals again.
int CTextPropertiesDlg::DoModal()
{
    const uint32_t flags = static_cast<uint32_t>(m_nFormat);
    m_pAlign->clear();
    for (const CPictureEntry &entry : ALIGN_ENTRIES)
        m_pAlign->addItem(QString::fromLatin1(entry.text), entry.value);
    for (int i = 0; i < m_pAlign->count(); ++i) {
        const uint32_t v = static_cast<uint32_t>(m_pAlign->itemData(i).toInt());
        // Takes the first entry whose bits are all set. A format of DT_RIGHT with DT_SINGLELINE
        // fails on Center and stops at Right; one with neither alignment bit falls through to
        // Left.
        if ((flags & v) == v) {
            m_pAlign->setCurrentIndex(i);
            break;
        }
    }
    m_pMultiLine->setChecked((flags & DT_SINGLELINE) == 0);
    m_pText->setPlainText(m_strText);
    // Connected only now, so that filling the controls does not count as a change.
    connect(m_pText, &QPlainTextEdit::textChanged, this, &CTextPropertiesDlg::RecomputeFormat);
    connect(m_pAlign, &QComboBox::currentIndexChanged, this, &CTextPropertiesDlg::RecomputeFormat);
    connect(m_pMultiLine, &QCheckBox::toggled, this, &CTextPropertiesDlg::RecomputeFormat);
    return RunModal();
}

// Runs on each change of text, alignment or Multiline, and once more from accept. The format is
// built anew from the controls: Multiline checked with Right selected gives DT_WORDBREAK |
// DT_RIGHT.
void CTextPropertiesDlg::RecomputeFormat()
{
    m_strText = m_pText->toPlainText();
    const uint32_t lines = m_pMultiLine->isChecked() ? DT_WORDBREAK : DT_SINGLELINE;
    const uint32_t align =
        m_pAlign->currentIndex() >= 0 ? static_cast<uint32_t>(m_pAlign->currentData().toInt()) : 0;
    m_nFormat = static_cast<int32_t>(lines | align);
    m_pPreview->update();
}

void CTextPropertiesDlg::ChooseFont()
{
    if (!m_pFont)
        return;
    const QFont shown = m_pFont->GetFont();
    QFont font = shown;
    QColor colour = ColorFromRef(m_crColor);
    if (!m_prompts.ChooseFont(this, font, colour))
        return;
    // The text object's own font takes the chosen description; the fields the font dialog
    // does not show (character set, escapement) stay as the map file had them. A font that
    // describes the same as the one shown was not changed: the record stays as it was, with
    // the weight 0 or the cell height the map file had.
    CMapFont picked = *m_pFont;
    picked.SetFont(font);
    // Both copies go through SetFont, so whatever that conversion alters on its own is altered in
    // both and cancels out. If a weight of 0 turned into 400 on the way, for instance, both would
    // hold 400 and compare equal.
    CMapFont same = *m_pFont;
    same.SetFont(shown);
    if (!(picked == same))
        *m_pFont = picked;
    // Taken over even when the font is unchanged, since the user may have picked only a colour.
    m_crColor = RefFromColor(colour);
    m_pPreview->update();
}

void CTextPropertiesDlg::accept()
{
    // Needed even when nothing was touched, as no change signal has filled the fields in that
    // case.
    RecomputeFormat();
    QDialog::accept();
}

// The dialogs of the map objects.

CDrawingDialogs::CDrawingDialogs(IPrompts *prompts)
    : m_pPrompts(prompts)
{}

int CDrawingDialogs::EditLine(CLineDialogData &data)
{
    CLinePropertiesDlg dialog(ActiveParent(), m_pPrompts);
    dialog.m_nWidth = data.nWidth;
    dialog.m_crColor = data.crColor;
    dialog.m_nStyle = data.nStyle;
    dialog.m_nKind = data.nKind;
    dialog.m_nHeadPlacement = data.nHeadPlacement;
    const int result = dialog.DoModal();
    // The kind is not copied back, because the dialog only reads it to decide on the direction
    // box.
    if (result == MAP_DIALOG_OK) {
        data.nWidth = dialog.m_nWidth;
        data.crColor = dialog.m_crColor;
        data.nStyle = dialog.m_nStyle;
        data.nHeadPlacement = dialog.m_nHeadPlacement;
    }
    return result;
}

int CDrawingDialogs::EditShape(CShapeDialogData &data)
{
    CShapePropertiesDlg dialog(ActiveParent(), m_pPrompts);
    dialog.m_bFill = data.bFilled;
    dialog.m_nBorderWidth = data.nBorderWidth;
    dialog.m_crColor = data.crColor;
    dialog.m_nBorderStyle = data.nBorderStyle;
    dialog.m_nType = data.nType;
    dialog.m_nPattern = data.nPattern;
    const int result = dialog.DoModal();
    if (result == MAP_DIALOG_OK) {
        data.bFilled = dialog.m_bFill;
        data.nBorderWidth = dialog.m_nBorderWidth;
        data.crColor = dialog.m_crColor;
        data.nBorderStyle = dialog.m_nBorderStyle;
        data.nPattern = dialog.m_nPattern;
    }
    return result;
}

int CDrawingDialogs::EditText(CTextDialogData &data)
{
    CTextPropertiesDlg dialog(ActiveParent(), m_pPrompts);
    dialog.m_strText = ToQString(data.strText);
    dialog.m_pFont = data.pFont;
    dialog.m_crColor = data.crColor;
    dialog.m_nFormat = data.nFormat;
    const int result = dialog.DoModal();
    if (result == MAP_DIALOG_OK) {
        data.strText = FromQString(dialog.m_strText);
        data.crColor = dialog.m_crColor;
        data.nFormat = dialog.m_nFormat;
    }
    return result;
}

int CDrawingDialogs::EditHost(CHostDialogData &data)
{
    // fnEditHost is optional; while it is unset the call reports Cancel and does not touch data.
    return fnEditHost ? fnEditHost(ActiveParent(), data) : MAP_DIALOG_CANCEL;
}

int CDrawingDialogs::AskText(const std::string &prompt, std::string &answer)
{
    // The incoming answer is offered as the starting text, and it is replaced only when the prompt
    // is accepted.
    QString text = ToQString(answer);
    if (!PromptsOrDialogs(m_pPrompts).AskText(ActiveParent(), ToQString(prompt), text))
        return MAP_DIALOG_CANCEL;
    answer = FromQString(text);
    return MAP_DIALOG_OK;
}

void CDrawingDialogs::ShowError(const std::string &title, const std::string &text)
{
    PromptsOrDialogs(m_pPrompts)
        .ShowMessage(ActiveParent(), ToQString(title), ToQString(text), MessageKind::Warning);
}
