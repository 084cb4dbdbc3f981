/*
 * Checks the prompts put to the user, first the real dialogs of CDialogPrompts, then the double
 * CTestPrompts that other tests can use in their place. Apart from notices, the real calls return
 * only when their dialog is closed, so each test first hands WhenOpenDialog a step that reads the
 * dialog and answers it, then makes the call and compares what the step captured. Text, colour and
 * font travel in and out through reference arguments, which have to keep their value on cancel.
 * The double takes its answers from a queue, falls back on settable defaults and records what it
 * was asked.
 */
#include "prompts/DialogPrompts.h"
#include "prompts/InputDialog.h"
#include "tests/common/TestPrompts.h"
#include "tests/common/WhenOpenDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Looks at direct children only, so boxes deeper in the widget tree do not count. Hidden boxes do
// count: an empty list means that no box exists, not merely that none is showing.
QList<QMessageBox *> NoticesOf(QWidget *parent)
{
    return parent->findChildren<QMessageBox *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class tst_Prompts : public QObject
{
    Q_OBJECT

private slots:
    void messageWaitsForOk_data();
    void messageWaitsForOk();
    void noticeDoesNotWait();
    void question_data();
    void question();
    void textPrompt_data();
    void textPrompt();
    void colour_data();
    void colour();
    void fontOkWithoutChangeKeepsTheFont();
    void help();
    void doubleAnswersFromItsQueue();
    void doubleUnqueuedAnswers();
};

void tst_Prompts::messageWaitsForOk_data()
{
    // The enums travel as int, which QFETCH can handle without a metatype declared for them.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("plain") << int(MessageKind::Plain) << int(QMessageBox::NoIcon);
    QTest::newRow("information") << int(MessageKind::Information) << int(QMessageBox::Information);
    QTest::newRow("warning") << int(MessageKind::Warning) << int(QMessageBox::Warning);
}

void tst_Prompts::messageWaitsForOk()
{
    QFETCH(int, kind);
    QFETCH(int, icon);
    CDialogPrompts prompts;
    QWidget parent;
    parent.show();
    QString title, text;
    // No icon has the value -1, while NoIcon is 0; starting from 0 would let the plain row pass
    // even if the step never ran.
    int shownIcon = -1;
    WhenOpenDialog<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        // The click ends the wait in ShowMessage, so everything to be compared is copied out of
        // the box before it.
        box->button(QMessageBox::Ok)->click();
    });
    prompts.ShowMessage(&parent, QStringLiteral("Veltrax"), QStringLiteral("Disk full"),
                        MessageKind(kind));
    QCOMPARE(title, QStringLiteral("Veltrax"));
    QCOMPARE(text, QStringLiteral("Disk full"));
    QCOMPARE(shownIcon, icon);
}

// A notice returns at once; a later one changes the text of the box that is open; an update
// opens no box.
void tst_Prompts::noticeDoesNotWait()
{
    CDialogPrompts prompts;
    QWidget parent;
    parent.show();
    prompts.ShowMessage(&parent, "Veltrax", "written again", MessageKind::NoticeUpdate);
    QVERIFY(NoticesOf(&parent).isEmpty());
    prompts.ShowMessage(&parent, "Veltrax", "cannot be written", MessageKind::Notice);
    QCOMPARE(NoticesOf(&parent).size(), 1);
    QMessageBox *box = NoticesOf(&parent).constFirst();
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), QStringLiteral("cannot be written"));
    prompts.ShowMessage(&parent, "Veltrax", "still cannot be written", MessageKind::Notice);
    QCOMPARE(NoticesOf(&parent).size(), 1);
    // Read through the pointer taken at the first notice, so it is the same box that changed its
    // text and not a replacement.
    QCOMPARE(box->text(), QStringLiteral("still cannot be written"));
    prompts.ShowMessage(&parent, "Veltrax", "written again", MessageKind::NoticeUpdate);
    QCOMPARE(box->text(), QStringLiteral("written again"));
    // Closed, it goes; the next notice opens a new one.
    const QPointer<QMessageBox> gone(box);
    box->button(QMessageBox::Ok)->click();
    // The QPointer turns null when the box is deleted. Deletion may wait for the event loop, so
    // the check retries instead of looking once.
    QTRY_VERIFY(!gone);
    prompts.ShowMessage(&parent, "Veltrax", "written again", MessageKind::NoticeUpdate);
    // The closed box must not come back for an update, just as none opened before the first
    // notice.
    QVERIFY(NoticesOf(&parent).isEmpty());
}

void tst_Prompts::question_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("click"); // a QMessageBox button, or 0 for Escape
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("hasCancel");
    const int three = int(QuestionButtons::YesNoCancel), two = int(QuestionButtons::YesNo);
    // In each row but the last the preset differs from the expected answer, so a prompt that
    // simply returned its preset would fail.
    QTest::newRow("save: yes") << three << int(QuestionAnswer::Yes) << int(QMessageBox::Yes)
                               << int(QuestionAnswer::Yes) << true;
    QTest::newRow("save: no") << three << int(QuestionAnswer::Yes) << int(QMessageBox::No)
                              << int(QuestionAnswer::No) << true;
    QTest::newRow("save: cancel") << three << int(QuestionAnswer::Yes) << int(QMessageBox::Cancel)
                                  << int(QuestionAnswer::Cancel) << true;
    QTest::newRow("save: escape") << three << int(QuestionAnswer::Yes) << 0
                                  << int(QuestionAnswer::Cancel) << true;
    QTest::newRow("replace: yes") << two << int(QuestionAnswer::No) << int(QMessageBox::Yes)
                                  << int(QuestionAnswer::Yes) << false;
    // Without a Cancel button Escape has to mean No; QMessageBox takes a lone button of the No
    // role as its escape button when none has the reject role.
    QTest::newRow("replace: escape")
        << two << int(QuestionAnswer::No) << 0 << int(QuestionAnswer::No) << false;
}

void tst_Prompts::question()
{
    QFETCH(int, buttons);
    QFETCH(int, preset);
    QFETCH(int, click);
    QFETCH(int, answer);
    QFETCH(bool, hasCancel);
    CDialogPrompts prompts;
    QWidget parent;
    parent.show();
    QString text;
    int defaultButton = 0;
    bool cancelShown = false;
    WhenOpenDialog<QMessageBox>([&](QMessageBox *box) {
        text = box->text();
        defaultButton = box->standardButton(box->defaultButton());
        // button() returns null for a standard button that the box does not have.
        cancelShown = box->button(QMessageBox::Cancel) != nullptr;
        if (click)
            box->button(QMessageBox::StandardButton(click))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    const QuestionAnswer got =
        prompts.AskQuestion(&parent, "Veltrax", "Save changes to New Map1?",
                            QuestionButtons(buttons), QuestionAnswer(preset));
    QCOMPARE(int(got), answer);
    QCOMPARE(text, QStringLiteral("Save changes to New Map1?"));
    QCOMPARE(cancelShown, hasCancel);
    // The default button follows the preset, not the click: "save: no" presets Yes, so Yes is the
    // default although No is pressed. No row presets Cancel.
    QCOMPARE(defaultButton,
             preset == int(QuestionAnswer::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::No));
}

void tst_Prompts::textPrompt_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok takes the typed text") << true;
    QTest::newRow("cancel keeps the answer") << false;
}

void tst_Prompts::textPrompt()
{
    QFETCH(bool, ok);
    CDialogPrompts prompts;
    QString shownPrompt, offered, title;
    WhenOpenDialog<CInputDialog>([&](CInputDialog *dialog) {
        title = dialog->windowTitle();
        // The label and the edit are found by object name. If CInputDialog renamed them, findChild
        // would return null and this step would dereference it.
        shownPrompt = dialog->findChild<QLabel *>("prompt")->text();
        auto *edit = dialog->findChild<QLineEdit *>("answer");
        offered = edit->text();
        // Typed in both rows, so the cancel row shows that an edit is dropped: "public" goes in
        // and "public" comes out, while OK returns "private".
        edit->setText("private");
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    });
    QString answer = QStringLiteral("public");
    QCOMPARE(prompts.AskText(nullptr, "Please enter SNMP Community:", answer), ok);
    // AskText is given no title, so this one comes from the dialog itself.
    QCOMPARE(title, QStringLiteral("Input"));
    QCOMPARE(shownPrompt, QStringLiteral("Please enter SNMP Community:"));
    QCOMPARE(offered, QStringLiteral("public"));
    QCOMPARE(answer, ok ? QStringLiteral("private") : QStringLiteral("public"));
}

void tst_Prompts::colour_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok takes the colour") << true;
    QTest::newRow("cancel keeps the colour") << false;
}

void tst_Prompts::colour()
{
    QFETCH(bool, ok);
    CDialogPrompts prompts;
    QColor offered;
    QString title;
    WhenOpenDialog<QColorDialog>([&](QColorDialog *dialog) {
        // Has to be read before setCurrentColor, or it would show the new colour instead of the
        // one handed in.
        offered = dialog->currentColor();
        title = dialog->windowTitle();
        dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    });
    QColor colour(0x99, 0x66, 0x33);
    QCOMPARE(prompts.ChooseColour(nullptr, "Background Color", colour), ok);
    QCOMPARE(offered, QColor(0x99, 0x66, 0x33));
    QCOMPARE(title, QStringLiteral("Background Color"));
    QCOMPARE(colour, ok ? QColor(0x10, 0x20, 0x30) : QColor(0x99, 0x66, 0x33));
}

// OK on what the font dialog shows is no change, even where it shows another face than the
// one asked for; the colour dialog follows.
void tst_Prompts::fontOkWithoutChangeKeepsTheFont()
{
    CDialogPrompts prompts;
    QFont font(QStringLiteral("No Such Face"));
    font.setPixelSize(13);
    // ChooseFont writes its result into font, so the comparison needs a copy made beforehand.
    const QFont before = font;
    QColor colour(0x20, 0x40, 0x60);
    bool sawColour = false;
    WhenOpenDialog<QFontDialog>([&](QFontDialog *fonts) {
        // The colour dialog opens only after the font dialog is accepted, still inside the same
        // ChooseFont call. Its step therefore has to be in place before fonts->accept().
        WhenOpenDialog<QColorDialog>([&](QColorDialog *colours) {
            sawColour = true;
            colours->setCurrentColor(QColor(0x12, 0x34, 0x56));
            colours->accept();
        });
        fonts->accept();
    });
    QVERIFY(prompts.ChooseFont(nullptr, font, colour));
    QVERIFY(sawColour);
    // QFont compares what was requested, so taking over the substitute face, or a point size for
    // the 13 pixels, would fail here.
    QCOMPARE(font, before);
    QCOMPARE(colour, QColor(0x12, 0x34, 0x56));

    WhenOpenDialog<QFontDialog>([&](QFontDialog *fonts) {
        fonts->setCurrentFont(QFontDatabase::font("DejaVu Serif", "Bold", 12));
        WhenOpenDialog<QColorDialog>([&](QColorDialog *colours) { colours->reject(); });
        fonts->accept();
    });
    // Still true with the colour dialog cancelled: the font answer counts by itself.
    QVERIFY(prompts.ChooseFont(nullptr, font, colour));
    // QFontInfo names the face really in use after matching, so this check needs DejaVu Serif to
    // be installed.
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Serif"));
    QVERIFY(font.bold());
    QCOMPARE(colour, QColor(0x12, 0x34, 0x56)); // the colour dialog cancelled: kept

    WhenOpenDialog<QFontDialog>([&](QFontDialog *fonts) { fonts->reject(); });
    const QFont chosen = font;
    // Cancelling the font dialog ends the whole call; no step is set for a colour dialog because
    // none should follow.
    QVERIFY(!prompts.ChooseFont(nullptr, font, colour));
    QCOMPARE(font, chosen);
}

void tst_Prompts::help()
{
    QList<int> topics;
    CDialogPrompts withHelp([&topics](int topic) { topics << topic; });
    QVERIFY(withHelp.HasHelp());
    withHelp.ShowHelp(3);
    QCOMPARE(topics, QList<int>{3});
    CDialogPrompts without;
    QVERIFY(!without.HasHelp());
    without.ShowHelp(3);
    // Nothing handed in: the dialogs, without help.
    QVERIFY(!PromptsOrDialogs(nullptr).HasHelp());
    // Comparing addresses shows that the caller's own object comes back. The cast gives both sides
    // the same pointer type, as QCOMPARE needs.
    QCOMPARE(&PromptsOrDialogs(&withHelp), static_cast<IPrompts *>(&withHelp));
}

void tst_Prompts::doubleAnswersFromItsQueue()
{
    CTestPrompts prompts;
    // One queue serves all kinds of prompt, so the order here has to match the calls below:
    // question, colour, text, cancel, font. ShowMessage takes nothing from it.
    prompts.QueueQuestion(QuestionAnswer::Cancel);
    prompts.QueueColour(QColor(1, 2, 3));
    prompts.QueueText("public");
    prompts.QueueCancel();
    QFont font("DejaVu Sans");
    prompts.QueueFont(font);

    prompts.ShowMessage(nullptr, "Veltrax", "one", MessageKind::Warning);
    QCOMPARE(prompts.AskQuestion(nullptr, "Veltrax", "Save?", QuestionButtons::YesNoCancel,
                                 QuestionAnswer::Yes),
             QuestionAnswer::Cancel);
    QColor colour(9, 9, 9);
    QVERIFY(prompts.ChooseColour(nullptr, QString(), colour));
    QCOMPARE(colour, QColor(1, 2, 3));
    QString text = "offered";
    QVERIFY(prompts.AskText(nullptr, "Community?", text));
    QCOMPARE(text, QStringLiteral("public"));
    text = "kept";
    // Uses up the queued cancel: the call returns false and the text stays as it was.
    QVERIFY(!prompts.AskText(nullptr, "Community?", text));
    QCOMPARE(text, QStringLiteral("kept"));
    QFont shown("Serif");
    QColor fontColour(4, 5, 6);
    QVERIFY(prompts.ChooseFont(nullptr, shown, fontColour));
    QCOMPARE(shown, font);
    QCOMPARE(fontColour, QColor(4, 5, 6)); // a font answer alone leaves the colour
    prompts.ShowHelp(7);

    QCOMPARE(prompts.Messages(), QStringList{"one"});
    // The one message was a Warning, so the filter for notices finds nothing.
    QCOMPARE(prompts.Messages(MessageKind::Notice), QStringList());
    QCOMPARE(prompts.Questions(), QStringList{"Save?"});
    QCOMPARE(prompts.HelpTopics(), QList<int>{7});
    const auto asked = prompts.Prompts(CTestPrompts::Kind::Text);
    // The cancelled prompt is recorded as well as the answered one.
    QCOMPARE(asked.size(), std::size_t(2));
    // The record keeps the text as offered, not as answered: "offered" here, though the caller got
    // "public". The colour below likewise shows 9, 9, 9 and not 1, 2, 3.
    QCOMPARE(asked[0].answer, QStringLiteral("offered"));
    QCOMPARE(prompts.Prompts(CTestPrompts::Kind::Colour).front().colour, QColor(9, 9, 9));
    QVERIFY(prompts.m_answers.empty());
}

void tst_Prompts::doubleUnqueuedAnswers()
{
    CTestPrompts prompts;
    // With an empty queue the double answers No, whatever the preset; here that is Yes.
    QCOMPARE(prompts.AskQuestion(nullptr, "Veltrax", "Save?", QuestionButtons::YesNoCancel,
                                 QuestionAnswer::Yes),
             QuestionAnswer::No);
    prompts.m_eUnqueuedAnswer = QuestionAnswer::Cancel;
    // A box without Cancel answers No.
    QCOMPARE(prompts.AskQuestion(nullptr, "Veltrax", "Replace?", QuestionButtons::YesNo,
                                 QuestionAnswer::No),
             QuestionAnswer::No);
    QColor colour(9, 9, 9);
    // A colour prompt with nothing queued behaves like a cancel.
    QVERIFY(!prompts.ChooseColour(nullptr, QString(), colour));
    QCOMPARE(colour, QColor(9, 9, 9));
    QString text = "kept";
    QVERIFY(!prompts.AskText(nullptr, "Community?", text));
    // Once this is set, a text prompt with nothing queued succeeds and returns it; until then the
    // same call counted as cancelled.
    prompts.m_unqueuedText = QStringLiteral("public");
    QVERIFY(prompts.AskText(nullptr, "Community?", text));
    QCOMPARE(text, QStringLiteral("public"));
    // Without a help program nothing is started.
    prompts.m_bHasHelp = false;
    QVERIFY(!prompts.HasHelp());
    prompts.ShowHelp(3);
    // With help switched off the double does not even record the topic.
    QVERIFY(prompts.HelpTopics().isEmpty());
}

// Real widgets need a QApplication, which QTEST_MAIN creates; the guiless variant would not do.
QTEST_MAIN(tst_Prompts)
#include "tst_prompts.moc"
