#pragma once

#include "map/MapPropertyDialogs.h"
#include "prompts/DialogPrompts.h"

#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Help topic of the drawing dialogs.
constexpr int DRAWING_HELP_TOPIC = 3;

// The colour swatch beside a "..." button: a sunken frame, a one-pixel rectangle and, 4 pixels
// in, the colour.
class CColorSwatch : public QWidget
{
    Q_OBJECT
public:
    explicit CColorSwatch(QWidget *parent = nullptr);
    void SetColor(uint32_t cr);
    uint32_t GetColor() const { return m_crColor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint32_t m_crColor = 0;
};

// What the drawing dialogs share: the title, the prompts, F1 for help and, in the dialogs that
// have them, the width edit and the colour row with its swatch.
class CDrawingPropertiesDlg : public QDialog
{
    Q_OBJECT
public:
    uint32_t m_crColor;

protected:
    CDrawingPropertiesDlg(QWidget *parent, IPrompts *prompts, uint32_t crColor);

    // The Width and Color rows; the "..." button opens the colour dialog.
    void AddWidthAndColorRows(QFormLayout *form);
    // Fills the width edit and the swatch from the fields.
    void ShowWidthAndColor(int32_t width);
    // The width within lo..hi into field, or the standard message and field unchanged.
    bool TakeWidth(int lo, int hi, int32_t &field);
    // exec() as a map dialog's result.
    int RunModal();
    void keyPressEvent(QKeyEvent *event) override;

    IPrompts &m_prompts;
    QLineEdit *m_pWidth = nullptr;
    QPushButton *m_pColorButton = nullptr;
    CColorSwatch *m_pSwatch = nullptr;

private:
    void ChooseColor();
};

// The Properties dialog of lines and arrows: width 0 to 10, colour, pen style and, for arrows
// only, where the heads go.
class CLinePropertiesDlg : public CDrawingPropertiesDlg
{
    Q_OBJECT
public:
    explicit CLinePropertiesDlg(QWidget *parent = nullptr, IPrompts *prompts = nullptr);

    // Fills the controls from the fields; then exec(); after OK the fields hold the result.
    int DoModal();

    int32_t m_nWidth = 0;
    int32_t m_nStyle = 0;
    int32_t m_nKind = 1;
    int32_t m_nHeadPlacement = 2;

    QLineEdit *WidthEdit() const { return m_pWidth; }
    QComboBox *StyleBox() const { return m_pStyle; }
    QComboBox *DirectionBox() const { return m_pDirection; }
    QPushButton *ColorButton() const { return m_pColorButton; }

public slots:
    void accept() override;

private:
    QComboBox *m_pStyle = nullptr;
    QComboBox *m_pDirection = nullptr;
};

// The Properties dialog of rectangles and circles: fill flag, border width 1 to 10, colour,
// border style and fill pattern.
class CShapePropertiesDlg : public CDrawingPropertiesDlg
{
    Q_OBJECT
public:
    explicit CShapePropertiesDlg(QWidget *parent = nullptr, IPrompts *prompts = nullptr);

    int DoModal();

    int32_t m_bFill = 0;
    int32_t m_nBorderWidth = 1;
    int32_t m_nBorderStyle = 0;
    int32_t m_nType = 2;
    int32_t m_nPattern = 1000;

    QCheckBox *FillBox() const { return m_pFill; }
    QLineEdit *WidthEdit() const { return m_pWidth; }
    QComboBox *StyleBox() const { return m_pStyle; }
    QComboBox *PatternBox() const { return m_pPattern; }
    QPushButton *ColorButton() const { return m_pColorButton; }

public slots:
    void accept() override;

private:
    QCheckBox *m_pFill = nullptr;
    QComboBox *m_pStyle = nullptr;
    QComboBox *m_pPattern = nullptr;
};

// The Properties dialog of texts: the text, alignment, single or multiple lines, and font and
// colour through the font dialog, with a preview.
class CTextPropertiesDlg : public CDrawingPropertiesDlg
{
    Q_OBJECT
public:
    explicit CTextPropertiesDlg(QWidget *parent = nullptr, IPrompts *prompts = nullptr);

    int DoModal();

    QString m_strText;
    int32_t m_bMultiLine = 1;
    CMapFont *m_pFont = nullptr; // the text object's own font, remade on a font choice
    int32_t m_nFormat = 16;

    QComboBox *AlignBox() const { return m_pAlign; }
    QPlainTextEdit *TextEdit() const { return m_pText; }
    QCheckBox *MultiLineBox() const { return m_pMultiLine; }
    QPushButton *FontButton() const { return m_pFontButton; }
    QWidget *Preview() const { return m_pPreview; }

public slots:
    void accept() override;

private:
    void RecomputeFormat();
    void ChooseFont();

    QComboBox *m_pAlign = nullptr;
    QPlainTextEdit *m_pText = nullptr;
    QCheckBox *m_pMultiLine = nullptr;
    QPushButton *m_pFontButton = nullptr;
    QWidget *m_pPreview = nullptr;
};

// The map objects' property dialogs as the program shows them: the three drawing dialogs
// here, the device sheet through the hook the program installs, the one-line prompt and the
// errors through the prompts.
// Dialogs open over the active window.
class CDrawingDialogs : public IMapPropertyDialogs
{
public:
    explicit CDrawingDialogs(IPrompts *prompts = nullptr);

    int EditLine(CLineDialogData &data) override;
    int EditShape(CShapeDialogData &data) override;
    int EditText(CTextDialogData &data) override;
    int EditHost(CHostDialogData &data) override;
    int AskText(const std::string &prompt, std::string &answer) override;
    void ShowError(const std::string &title, const std::string &text) override;

    // The device sheet; unset: hosts are not edited.
    std::function<int(QWidget *parent, CHostDialogData &data)> fnEditHost;

private:
    // The prompts of the dialogs, the star's centre and the errors; null: the dialogs. Not
    // owned.
    IPrompts *m_pPrompts = nullptr;
};
