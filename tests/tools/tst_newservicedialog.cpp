/*
 * Drives real dialog objects with simulated key presses and mouse clicks, then checks the fields,
 * the result code and what the getters return. Each test function builds its own dialog on the
 * stack, so nothing carries over from one to the next. The helpers find widgets by object name or
 * standard button. The ok test runs once per row of ok_data, which gives what is typed and whether
 * OK should close the dialog.
 */
#include "tools/NewServiceDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class tst_NewServiceDialog : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void portTakesDigitsOnly();
    void ok_data();
    void ok();
    void returnKeyWithEmptyName();
    void cancel();

private:
    // findChild gives null for an unknown name, and the callers dereference the result at once, so
    // "name" and "port" must match the dialog's object names.
    static QLineEdit *Edit(CNewServiceDialog &dialog, const char *name)
    {
        return dialog.findChild<QLineEdit *>(name);
    }
    static QPushButton *Button(CNewServiceDialog &dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog.findChild<QDialogButtonBox *>()->button(which);
    }
};

void tst_NewServiceDialog::defaults()
{
    CNewServiceDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("New Service"));
    QVERIFY(Edit(dialog, "name")->text().isEmpty());
    QCOMPARE(Edit(dialog, "port")->text(), QString("250"));
    // GetPort already agrees with the field before OK has been pressed.
    QCOMPARE(dialog.GetPort(), 250);
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    QVERIFY(labels.contains("&Name:"));
    QVERIFY(labels.contains("Port:"));
    // OK and Cancel, no Help.
    QCOMPARE(dialog.findChild<QDialogButtonBox *>()->buttons().size(), 2);
    QVERIFY(Button(dialog, QDialogButtonBox::Ok));
    QVERIFY(Button(dialog, QDialogButtonBox::Cancel));
}

void tst_NewServiceDialog::portTakesDigitsOnly()
{
    CNewServiceDialog dialog;
    dialog.show();
    QLineEdit *port = Edit(dialog, "port");
    // With the text selected, the first accepted digit replaces 250; otherwise the digits would be
    // added to it.
    port->selectAll();
    QTest::keyClicks(port, "-8x0 8+0");
    QCOMPARE(port->text(), QString("8080"));
    port->selectAll();
    // Twelve digits are typed and ten kept, as many as 2147483647 has.
    QTest::keyClicks(port, "123456789012");
    QCOMPARE(port->text(), QString("1234567890"));
}

void tst_NewServiceDialog::ok_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port"); // typed over the default; empty: left as it is
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("expectedPort");
    // The expected port is 250 and not 80: a typed port is not taken over while OK is refused.
    QTest::newRow("empty name stays open") << QString() << QString("80") << false << 250;
    QTest::newRow("name and default port") << QString("rsync") << QString() << true << 250;
    QTest::newRow("name and port") << QString("http-alt") << QString("8080") << true << 8080;
    // This is the largest signed 32-bit value. The next row is one more but still has ten digits,
    // so it can be typed and OK has to refuse it.
    QTest::newRow("largest port") << QString("top") << QString("2147483647") << true << 2147483647;
    QTest::newRow("port beyond the range stays open")
        << QString("top") << QString("2147483648") << false << 250;
    QTest::newRow("port 0") << QString("zero") << QString("0") << true << 0;
}

void tst_NewServiceDialog::ok()
{
    QFETCH(QString, name);
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    QFETCH(int, expectedPort);

    CNewServiceDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(Edit(dialog, "name"), name);
    if (!port.isEmpty()) {
        Edit(dialog, "port")->selectAll();
        QTest::keyClicks(Edit(dialog, "port"), port);
    }
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.isVisible(), !accepted);
    // A new QDialog already has the result Rejected, so for a refused OK it is the visibility
    // check that shows the dialog stayed open.
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(QString::fromStdString(dialog.GetName()), accepted ? name : QString());
    QCOMPARE(dialog.GetPort(), expectedPort);
}

void tst_NewServiceDialog::returnKeyWithEmptyName()
{
    CNewServiceDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(Edit(dialog, "name"), Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    // The refused Return must leave the same dialog usable for a second try.
    QTest::keyClicks(Edit(dialog, "name"), "gopher");
    QTest::keyClick(Edit(dialog, "name"), Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.GetName(), std::string("gopher"));
}

void tst_NewServiceDialog::cancel()
{
    CNewServiceDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(Edit(dialog, "name"), "ssh");
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The typed "ssh" is still in the field, but GetName reports a name after an accepted OK, not
    // after Cancel.
    QVERIFY(dialog.GetName().empty());
}

QTEST_MAIN(tst_NewServiceDialog)
#include "tst_newservicedialog.moc"
