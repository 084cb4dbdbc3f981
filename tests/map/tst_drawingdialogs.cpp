// The line, shape and text dialogs: what each opens with, each field reaching its object
// through EditProperties, and the object keeping it through the map file.
#include "map/DrawingDialogs.h"
#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapColor.h"
#include "map/MapFile.h"
#include "map/MapLine.h"
#include "map/MapModel.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "platform/Archive.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPrompts.h"
#include "tests/common/WhenOpenDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

namespace {

// Picks an entry by its visible text. findText matches the whole text with case and gives -1 when
// nothing fits, which fails the test before setCurrentIndex(-1) could clear the box. The failing
// check returns from this helper only; the calling callback carries on.
void SetComboText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

// Writes the objects into a map record and reads them back.
std::unique_ptr<CMapModel> RoundTrip(CMapModel &model)
{
    // The written bytes move straight from one archive into the other, so the copy is built from
    // the record alone and shares no objects with model. The placement is zeroed because the
    // record needs one, though no test looks at it.
    Platform::CArchive out;
    CFramePlacement placement{};
    WriteMapRecord(out, model, placement);
    Platform::CArchive in(out.TakeBuffer());
    auto read = std::make_unique<CMapModel>();
    CFramePlacement readPlacement{};
    // A record that can't be read gives null, so callers check the pointer before they reach for
    // objects.
    if (ReadMapRecord(in, *read, readPlacement, nullptr) != MapReadResult::Ok)
        return nullptr;
    return read;
}

} // namespace

// Each test sets up a dialog or a map object, registers a callback with WhenOpenDialog, then
// starts the modal call, which returns once the callback has closed the dialog. The results are
// read after that, from the dialog, the object or m_prompts. Because the class sits in a .cpp file
// with Q_OBJECT, the moc include at the end is needed and must follow the file's name if that
// changes.
class tst_DrawingDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by name: lineOpens_data fills the rows and lineOpens
    // runs once for each. Renaming one without the other breaks the pair.
    void lineOpens_data();
    void lineOpens();
    void lineFieldsReachTheObject();
    void lineWidthOutOfRange();
    void shapeFieldsReachTheObject_data();
    void shapeFieldsReachTheObject();
    void textOpens_data();
    void textOpens();
    void textFieldsReachTheObject();
    void cancelChangesNothing();
    void fontDialogOkChangesNothing_data();
    void fontDialogOkChangesNothing();
    void helpTopic();

private:
    // The prompts of one test, answering the colour dialog with colour.
    IPrompts *Prompts(uint32_t colour)
    {
        // Starting from fresh prompts drops the messages, help topics and unused answers of the
        // previous test or row. The same member is reused, so a second call within a test would
        // also reset the prompts its dialogs already point to.
        m_prompts = CTestPrompts();
        // Tests compare m_crColor with the very number passed here, so the conversion to a colour
        // and back must lose nothing. Just one answer is queued.
        m_prompts.QueueColour(ColorFromRef(colour));
        return &m_prompts;
    }
    // The dialogs get a pointer to this member, and tests read the recorded messages and topics
    // from it after the dialog has closed.
    CTestPrompts m_prompts;
};

// Placement is 0 for left, 1 for both ends and 2 for right. The plain line also carries 2 yet
// expects no direction, so it is the kind, not the placement, that decides whether the box is
// filled.
void tst_DrawingDialogs::lineOpens_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("placement");
    QTest::addColumn<QString>("direction");
    QTest::newRow("plain line") << MAPOBJ_LINE << 2 << QString();
    QTest::newRow("arrow left") << MAPOBJ_ARROW << 0 << "Left";
    QTest::newRow("arrow both") << MAPOBJ_ARROW << 1 << "Both";
    QTest::newRow("arrow right") << MAPOBJ_ARROW << 2 << "Right";
}

void tst_DrawingDialogs::lineOpens()
{
    QFETCH(int, kind);
    QFETCH(int, placement);
    QFETCH(QString, direction);
    CLinePropertiesDlg dialog(nullptr, Prompts(0));
    dialog.m_nKind = kind;
    dialog.m_nHeadPlacement = placement;
    dialog.m_nStyle = PS_DASHDOT;
    dialog.m_nWidth = 3;
    // Set after the last comparison in the callback. Without it the test could pass on a Cancel
    // result even if the checks never ran.
    bool checked = false;
    // The callback has to be registered before DoModal, which blocks until the dialog is closed
    // from inside it.
    WhenOpenDialog<CLinePropertiesDlg>([&](CLinePropertiesDlg *d) {
        QCOMPARE(d->StyleBox()->count(), 5);
        QCOMPARE(d->StyleBox()->currentText(), QString("Dash dot"));
        QCOMPARE(d->WidthEdit()->text(), QString("3"));
        // A plain line's direction box is empty and disabled.
        QCOMPARE(d->DirectionBox()->isEnabled(), kind == MAPOBJ_ARROW);
        QCOMPARE(d->DirectionBox()->count(), kind == MAPOBJ_ARROW ? 3 : 0);
        QCOMPARE(d->DirectionBox()->currentText(), direction);
        checked = true;
        d->reject();
    });
    QCOMPARE(dialog.DoModal(), MAP_DIALOG_CANCEL);
    QVERIFY(checked);
}

void tst_DrawingDialogs::lineFieldsReachTheObject()
{
    // The test keeps using the raw pointers after handing the objects to the model, to edit them
    // and to compare their fields, and never deletes them itself.
    CMapModel model;
    auto *arrow = new CMapArrow;
    model.AddNewObject(arrow, CoordRect(10, 10, 200, 120));
    auto *line = new CMapLine;
    model.AddNewObject(line, CoordRect(20, 30, 220, 40));

    // One colour answer is enough for both edits, as only the arrow's callback clicks the colour
    // button.
    CDrawingDialogs dialogs(Prompts(0x3040A0));
    WhenOpenDialog<CLinePropertiesDlg>([](CLinePropertiesDlg *d) {
        d->WidthEdit()->setText("6");
        SetComboText(d->StyleBox(), "Dash dot dot");
        SetComboText(d->DirectionBox(), "Both");
        QTest::mouseClick(d->ColorButton(), Qt::LeftButton);
        d->accept();
    });
    QCOMPARE(arrow->EditProperties(&dialogs), MAP_DIALOG_OK);
    QCOMPARE(arrow->m_nWidth, 6);
    QCOMPARE(arrow->m_nStyle, PS_DASHDOTDOT);
    QCOMPARE(arrow->m_nHeadPlacement, 1);
    QCOMPARE(arrow->m_crColor, 0x3040A0u);

    WhenOpenDialog<CLinePropertiesDlg>([](CLinePropertiesDlg *d) {
        // 0 is the lowest width a line accepts, so this edit tests the bound from the valid side.
        // A shape's border refuses the same value.
        d->WidthEdit()->setText("0");
        SetComboText(d->StyleBox(), "Dot");
        d->accept();
    });
    QCOMPARE(line->EditProperties(&dialogs), MAP_DIALOG_OK);
    QCOMPARE(line->m_nWidth, 0);
    QCOMPARE(line->m_nStyle, PS_DOT);

    auto read = RoundTrip(model);
    QVERIFY(read);
    // Objects come back in the order they were added: arrow at 0, line at 1. The cast itself
    // checks nothing, so the type is compared before the arrow's own fields are read.
    auto *readArrow = static_cast<CMapArrow *>(read->GetObjectAt(0));
    QCOMPARE(readArrow->GetType(), MAPOBJ_ARROW);
    QCOMPARE(readArrow->m_nWidth, 6);
    QCOMPARE(readArrow->m_nStyle, PS_DASHDOTDOT);
    QCOMPARE(readArrow->m_nHeadPlacement, 1);
    QCOMPARE(readArrow->m_crColor, 0x3040A0u);
    auto *readLine = static_cast<CMapLine *>(read->GetObjectAt(1));
    QCOMPARE(readLine->m_nWidth, 0);
    QCOMPARE(readLine->m_nStyle, PS_DOT);
}

void tst_DrawingDialogs::lineWidthOutOfRange()
{
    // An out-of-range width keeps the dialog open with the standard message; the fields stay.
    CLinePropertiesDlg dialog(nullptr, Prompts(0));
    // 2 differs from the typed 11, so the later check can tell a refused value from one that was
    // stored.
    dialog.m_nWidth = 2;
    WhenOpenDialog<CLinePropertiesDlg>([&](CLinePropertiesDlg *d) {
        d->WidthEdit()->setText("11");
        // 11 is one past the upper bound. The refusal happens within accept(), so the dialog can
        // be examined right after it, and reject() is then needed to let DoModal return.
        d->accept();
        QVERIFY(d->isVisible());
        QCOMPARE(d->m_nWidth, 2);
        d->reject();
    });
    QCOMPARE(dialog.DoModal(), MAP_DIALOG_CANCEL);
    QCOMPARE(m_prompts.Messages(MessageKind::Warning),
             QStringList{"Please enter an integer between 0 and 10."});
}

// The pattern is chosen by its label and compared by its stored value; "None" stands for
// MAP_PATTERN_SOLID. No row uses Horizontal, the pattern the shape starts with, so each selection
// is a real change.
void tst_DrawingDialogs::shapeFieldsReachTheObject_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("value");
    QTest::newRow("rectangle, none") << MAPOBJ_RECT << "None" << MAP_PATTERN_SOLID;
    QTest::newRow("rectangle, cross") << MAPOBJ_RECT << "Cross" << HS_CROSS;
    QTest::newRow("circle, back diagonal") << MAPOBJ_CIRCLE << "Back Diagonal" << HS_BDIAGONAL;
    QTest::newRow("circle, vertical") << MAPOBJ_CIRCLE << "Vertical" << HS_VERTICAL;
}

void tst_DrawingDialogs::shapeFieldsReachTheObject()
{
    QFETCH(int, type);
    QFETCH(QString, pattern);
    QFETCH(int, value);
    CMapModel model;
    // The conditional compiles because CMapCircle derives from CMapRect. That is also why one test
    // body, and the cast to CMapRect after the round trip, serve both types.
    CMapRect *shape = type == MAPOBJ_RECT ? new CMapRect : new CMapCircle;
    shape->m_nPattern = HS_HORIZONTAL;
    model.AddNewObject(shape, CoordRect(10, 10, 100, 80));

    CDrawingDialogs dialogs(Prompts(0x0000FF));
    WhenOpenDialog<CShapePropertiesDlg>([&](CShapePropertiesDlg *d) {
        QCOMPARE(d->PatternBox()->count(), 7);
        QCOMPARE(d->PatternBox()->currentText(), QString("Horizontal"));
        QCOMPARE(d->FillBox()->isChecked(), false);
        d->FillBox()->setChecked(true);
        d->WidthEdit()->setText("4");
        SetComboText(d->StyleBox(), "Dash");
        SetComboText(d->PatternBox(), pattern);
        QTest::mouseClick(d->ColorButton(), Qt::LeftButton);
        d->accept();
    });
    QCOMPARE(shape->EditProperties(&dialogs), MAP_DIALOG_OK);
    QCOMPARE(shape->m_bFilled, 1);
    QCOMPARE(shape->m_nBorderWidth, 4);
    QCOMPARE(shape->m_nBorderStyle, PS_DASH);
    QCOMPARE(shape->m_nPattern, value);
    QCOMPARE(shape->m_crColor, 0x0000FFu);

    auto read = RoundTrip(model);
    QVERIFY(read);
    auto *readShape = static_cast<CMapRect *>(read->GetObjectAt(0));
    QCOMPARE(readShape->GetType(), type);
    QCOMPARE(readShape->m_bFilled, 1);
    QCOMPARE(readShape->m_nBorderWidth, 4);
    QCOMPARE(readShape->m_nBorderStyle, PS_DASH);
    QCOMPARE(readShape->m_nPattern, value);
    QCOMPARE(readShape->m_crColor, 0x0000FFu);

    // The border width starts at 1: 0 is refused.
    WhenOpenDialog<CShapePropertiesDlg>([](CShapePropertiesDlg *d) {
        // accept() must refuse the 0 and leave the dialog open for reject() to close. Had it been
        // accepted, EditProperties would return OK instead of Cancel. The width stays at 4 from
        // the first edit.
        d->WidthEdit()->setText("0");
        d->accept();
        d->reject();
    });
    QCOMPARE(shape->EditProperties(&dialogs), MAP_DIALOG_CANCEL);
    QCOMPARE(m_prompts.Messages(MessageKind::Warning),
             QStringList{"Please enter an integer between 1 and 10."});
    QCOMPARE(shape->m_nBorderWidth, 4);
}

// The format is a set of bits. Left alignment has the value 0, so the last row holds just
// DT_WORDBREAK and the dialog must show Left when neither the centre nor the right bit is set. The
// int() casts make each value match the column's declared type, which Qt Test requires.
void tst_DrawingDialogs::textOpens_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("align");
    QTest::addColumn<bool>("multiLine");
    QTest::newRow("centre, multi-line") << int(DT_CENTER | DT_WORDBREAK) << "Center" << true;
    QTest::newRow("right, one line") << int(DT_RIGHT | DT_SINGLELINE) << "Right" << false;
    QTest::newRow("left") << int(DT_WORDBREAK) << "Left" << true;
}

void tst_DrawingDialogs::textOpens()
{
    QFETCH(int, format);
    QFETCH(QString, align);
    QFETCH(bool, multiLine);
    CTextPropertiesDlg dialog(nullptr, Prompts(0));
    dialog.m_nFormat = format;
    dialog.m_strText = "label";
    WhenOpenDialog<CTextPropertiesDlg>([&](CTextPropertiesDlg *d) {
        QCOMPARE(d->AlignBox()->currentText(), align);
        QCOMPARE(d->MultiLineBox()->isChecked(), multiLine);
        QCOMPARE(d->TextEdit()->toPlainText(), QString("label"));
        // OK without changes gives the flags back.
        d->accept();
    });
    QCOMPARE(dialog.DoModal(), MAP_DIALOG_OK);
    // Rebuilding the flags from the controls must give the same number, so opening a text and
    // pressing OK never alters its layout.
    QCOMPARE(dialog.m_nFormat, format);
}

void tst_DrawingDialogs::textFieldsReachTheObject()
{
    CMapModel model;
    auto *text = new CMapText;
    text->m_strText = "old";
    text->m_nFormat = static_cast<int32_t>(DT_CENTER | DT_WORDBREAK);
    text->m_pFont = std::make_unique<CMapFont>();
    text->m_pFont->m_nCharSet = 2; // a field the font dialog does not show
    model.AddNewObject(text, CoordRect(10, 10, 200, 60));

    // Prompts() isn't used here because the queued font answer brings its own colour, which is
    // what ends up in m_crColor.
    m_prompts = CTestPrompts();
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(20);
    font.setBold(true);
    font.setItalic(true);
    m_prompts.QueueFont(font, ColorFromRef(0x123456));
    CDrawingDialogs dialogs(&m_prompts);
    WhenOpenDialog<CTextPropertiesDlg>([](CTextPropertiesDlg *d) {
        // Unchecking Multiline gives Center | single line.
        d->MultiLineBox()->setChecked(false);
        // Read while the dialog is still open, so the check box must update m_nFormat at once. The
        // flags go from centre with word break to centre with single line, and choosing Right then
        // swaps the alignment bit and keeps DT_SINGLELINE.
        QCOMPARE(d->m_nFormat, int(DT_CENTER | DT_SINGLELINE));
        SetComboText(d->AlignBox(), "Right");
        d->TextEdit()->setPlainText("Server room");
        QTest::mouseClick(d->FontButton(), Qt::LeftButton);
        d->accept();
    });
    QCOMPARE(text->EditProperties(&dialogs), MAP_DIALOG_OK);
    QCOMPARE(text->m_strText, std::string("Server room"));
    QCOMPARE(text->m_nFormat, int32_t(DT_RIGHT | DT_SINGLELINE));
    QCOMPARE(text->m_crColor, 0x123456u);
    QCOMPARE(text->m_pFont->m_strFaceName, std::string("DejaVu Serif"));
    QCOMPARE(text->m_pFont->m_bItalic, uint8_t(1));
    // The bold flag set on the QFont arrives as weight 700.
    QCOMPARE(text->m_pFont->m_nWeight, 700);
    // The chosen font has to be laid over the existing CMapFont. Building a new one from the
    // dialog's answer would lose the character set.
    QCOMPARE(text->m_pFont->m_nCharSet, uint8_t(2));

    auto read = RoundTrip(model);
    QVERIFY(read);
    auto *readText = static_cast<CMapText *>(read->GetObjectAt(0));
    QCOMPARE(readText->m_strText, std::string("Server room"));
    QCOMPARE(readText->m_nFormat, int32_t(DT_RIGHT | DT_SINGLELINE));
    QCOMPARE(readText->m_crColor, 0x123456u);
    QVERIFY(readText->m_pFont);
    // Comparing the whole fonts also covers the fields not checked one by one above.
    QCOMPARE(*readText->m_pFont, *text->m_pFont);

    // A text without a font: the Font button does nothing.
    auto *bare = new CMapText;
    model.AddNewObject(bare, CoordRect(10, 100, 200, 160));
    WhenOpenDialog<CTextPropertiesDlg>([](CTextPropertiesDlg *d) {
        QTest::mouseClick(d->FontButton(), Qt::LeftButton);
        d->accept();
    });
    QCOMPARE(bare->EditProperties(&dialogs), MAP_DIALOG_OK);
    // Neither a colour nor a font may appear from the click: the colour keeps its initial 0 and
    // the font pointer stays null.
    QCOMPARE(bare->m_crColor, 0u);
    QVERIFY(!bare->m_pFont);
}

// Negative heights measure the characters and positive ones the whole cell, as in a Windows
// LOGFONT, so the sign must be kept too. Weight 0 must stay 0 and not become 400, and a face the
// system has to substitute must keep its stored name.
void tst_DrawingDialogs::fontDialogOkChangesNothing_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("italic");
    QTest::newRow("regular sans") << "DejaVu Sans" << -13 << 400 << 0;
    QTest::newRow("weight 0 as old maps store it") << "DejaVu Sans" << -13 << 0 << 0;
    QTest::newRow("bold serif") << "DejaVu Serif" << -16 << 700 << 0;
    QTest::newRow("italic serif") << "DejaVu Serif" << -12 << 400 << 1;
    QTest::newRow("cell height") << "DejaVu Sans Mono" << 15 << 400 << 0;
    QTest::newRow("face not installed here") << "Arial" << -13 << 400 << 0;
}

// The system's font and colour dialogs, each closed with OK and nothing changed in them,
// leave the text's font and colour as they were.
void tst_DrawingDialogs::fontDialogOkChangesNothing()
{
    QFETCH(QString, face);
    QFETCH(int, height);
    QFETCH(int, weight);
    QFETCH(int, italic);
    CMapText text;
    text.m_strText = "label";
    text.m_crColor = 0x204060;
    text.m_pFont = std::make_unique<CMapFont>();
    text.m_pFont->m_strFaceName = face.toStdString();
    text.m_pFont->m_nHeight = height;
    text.m_pFont->m_nWeight = weight;
    text.m_pFont->m_bItalic = uint8_t(italic);
    // A copy by value, since the font behind m_pFont is changed in place during the test.
    const CMapFont before = *text.m_pFont;
    // The font and colour dialogs themselves.
    CDrawingDialogs dialogs;
    bool sawFont = false, sawColour = false;
    // The callbacks nest in the order the dialogs open: text, font, colour. Each is registered
    // before the action that opens its dialog, so the colour callback must be in place before
    // fonts->accept(). The click on the Font button returns only when both system dialogs are
    // done.
    WhenOpenDialog<CTextPropertiesDlg>([&](CTextPropertiesDlg *d) {
        WhenOpenDialog<QFontDialog>([&](QFontDialog *fonts) {
            sawFont = true;
            WhenOpenDialog<QColorDialog>([&](QColorDialog *colours) {
                sawColour = true;
                colours->accept();
            });
            fonts->accept();
        });
        QTest::mouseClick(d->FontButton(), Qt::LeftButton);
        // A change made in the dialog is taken.
        WhenOpenDialog<QFontDialog>([&](QFontDialog *fonts) {
            fonts->setCurrentFont(QFontDatabase::font("DejaVu Serif", "Bold", 12));
            WhenOpenDialog<QColorDialog>([&](QColorDialog *colours) { colours->accept(); });
            fonts->accept();
        });
        QTest::mouseClick(d->FontButton(), Qt::LeftButton);
        // The object's own font is read here with the text dialog still open: the font dialog's OK
        // writes to it directly, without waiting for the text dialog's OK.
        QCOMPARE(text.m_pFont->m_strFaceName, std::string("DejaVu Serif"));
        QCOMPARE(text.m_pFont->m_nWeight, 700);
        QCOMPARE(text.m_pFont->m_bItalic, uint8_t(0));
        *text.m_pFont = before;
        d->accept();
    });
    QCOMPARE(text.EditProperties(&dialogs), MAP_DIALOG_OK);
    QVERIFY(sawFont);
    QVERIFY(sawColour);
    QCOMPARE(text.m_pFont->m_strFaceName, before.m_strFaceName);
    QCOMPARE(text.m_pFont->m_bItalic, before.m_bItalic);
    QCOMPARE(text.m_pFont->m_nWeight, before.m_nWeight);
    QCOMPARE(text.m_pFont->m_nHeight, before.m_nHeight);
    QVERIFY(*text.m_pFont == before);
    // The colour dialog was closed with OK in both passes, so 0x204060 must survive being shown
    // there and read back.
    QCOMPARE(text.m_crColor, 0x204060u);
}

void tst_DrawingDialogs::cancelChangesNothing()
{
    CMapRect rect;
    rect.m_nBorderWidth = 2;
    CDrawingDialogs dialogs(Prompts(0xFF));
    WhenOpenDialog<CShapePropertiesDlg>([](CShapePropertiesDlg *d) {
        d->WidthEdit()->setText("9");
        // The prompt answers with 0xFF, so the dialog holds both a new colour and a new width when
        // it is rejected. Neither may reach the rectangle, which keeps width 2 and colour 0.
        QTest::mouseClick(d->ColorButton(), Qt::LeftButton);
        d->reject();
    });
    QCOMPARE(rect.EditProperties(&dialogs), MAP_DIALOG_CANCEL);
    QCOMPARE(rect.m_nBorderWidth, 2);
    QCOMPARE(rect.m_crColor, 0u);
}

void tst_DrawingDialogs::helpTopic()
{
    // Prompts() is called for its reset, so the topic list starts empty; the queued colour goes
    // unused.
    CTextPropertiesDlg dialog(nullptr, Prompts(0));
    WhenOpenDialog<CTextPropertiesDlg>([](CTextPropertiesDlg *d) {
        QTest::keyClick(d, Qt::Key_F1);
        // findChildren looks through nested widgets as well, so the button is found wherever the
        // layout puts it.
        for (QPushButton *button : d->findChildren<QPushButton *>()) {
            if (button->text() == "Help")
                QTest::mouseClick(button, Qt::LeftButton);
        }
        d->reject();
    });
    dialog.DoModal();
    // One entry comes from F1 and one from the Help button; both ways must ask for the same topic.
    QCOMPARE(m_prompts.HelpTopics(), (QList<int>{3, 3}));
}

// The dialogs are widgets, so the tests run under a QApplication rather than a plain core
// application.
int main(int argc, char **argv)
{
    return TestMain::Run<tst_DrawingDialogs, QApplication>(argc, argv);
}

#include "tst_drawingdialogs.moc"
