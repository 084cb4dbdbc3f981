// The SNMP Settings dialog: what it opens with, what OK gives back, the digits-only minimum
// and the mail settings prompt.
#include "devicesettings/SnmpSettingsDlg.h"
#include "platform/Settings.h"
#include "tests/common/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

using Platform::CSettings;

namespace {

// DoModal holds the caller until the dialog closes, so the step has to be armed before that call.
// A timer looks each 10 ms for an active modal CSnmpSettingsDlg and hands it to the step, once.
// The step must end with accept() or reject(), or DoModal does not return.
void WhenOpen(std::function<void(CSnmpSettingsDlg *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto *dialog = qobject_cast<CSnmpSettingsDlg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the step runs, because simulated clicks can process events and let the
        // timer fire again. deleteLater() keeps the timer, and with it this lambda and its
        // captured step, alive until the call is over.
        timer->stop();
        timer->deleteLater();
        step(dialog);
    });
    timer->start();
}

// With no button checked this gives an empty string, so a comparison fails with a readable message
// instead of following a null pointer.
QString CheckedText(QButtonGroup *group)
{
    return group->checkedButton() ? group->checkedButton()->text() : QString();
}

} // namespace

class tst_SnmpSettingsDlg : public QObject
{
    Q_OBJECT

private slots:
    void opens_data();
    void opens();
    void okGivesTheValuesBack_data();
    void okGivesTheValuesBack();
    void controlsSetTheFields();
    void minimumTakesDigitsOnly();
    void mailPromptOnlyWhileTheServerIsTheDefault();
    void cancelChangesNothing();
};

void tst_SnmpSettingsDlg::opens_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("methods");
    QTest::addColumn<QString>("conditionText");
    QTest::addColumn<QString>("modeText");
    // Methods are bits: 1 is mail, 2 the log and 4 sound, so 5 expects the mail and sound boxes
    // checked.
    QTest::newRow("or, rate") << 3 << 2 << 5 << "Great than Maximun &or Less than Minimun"
                              << "&Rate";
    QTest::newRow("greater, change") << 1 << 1 << 1 << "&Great than Maximun"
                                     << "&Change";
    QTest::newRow("less, absolute") << 2 << 0 << 4 << "&Less than Minimun"
                                    << "&Absolute";
    QTest::newRow("never") << 0 << 0 << 0 << "&Never notify"
                           << "&Absolute";
    // Values beyond the known ones open like the highest valid ones: condition 7 shows the text of
    // 3, and mode 9 the text of 2.
    QTest::newRow("out of range") << 7 << 9 << 2 << "Great than Maximun &or Less than Minimun"
                                  << "&Rate";
}

void tst_SnmpSettingsDlg::opens()
{
    QFETCH(int, condition);
    QFETCH(int, mode);
    QFETCH(int, methods);
    QFETCH(QString, conditionText);
    QFETCH(QString, modeText);
    CSnmpSettingsDlg dialog;
    dialog.m_nCondition = condition;
    dialog.m_nDataMode = mode;
    dialog.m_nMethods = methods;
    dialog.m_fMaximum = 10000000.0f;
    dialog.m_fMinimum = -1.0f;
    WhenOpen([&](CSnmpSettingsDlg *d) {
        QCOMPARE(d->windowTitle(), QString("SNMP Settings"));
        QCOMPARE(CheckedText(d->ConditionGroup()), conditionText);
        QCOMPARE(CheckedText(d->ModeGroup()), modeText);
        QCOMPARE(d->MailBox()->isChecked(), (methods & 1) != 0);
        QCOMPARE(d->SoundBox()->isChecked(), (methods & 4) != 0);
        QCOMPARE(d->LogBox()->isChecked(), (methods & 2) != 0);
        // The log box still shows its bit, but the user cannot change it.
        QVERIFY(!d->LogBox()->isEnabled());
        QCOMPARE(d->MaximumEdit()->text(), QString("10000000.00"));
        QCOMPARE(d->MinimumEdit()->text(), QString("-1.00"));
        d->reject();
    });
    dialog.DoModal();
}

void tst_SnmpSettingsDlg::okGivesTheValuesBack_data()
{
    QTest::addColumn<QString>("maximumText");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<float>("minimum");
    // Without changes: the same values, rounded to two decimals.
    QTest::newRow("unchanged") << QString() << 20.5f << 10.0f;
    QTest::newRow("rounded") << QString() << 20.125f << 10.0f;
    // Text without a leading number reads as 0, while " 42.5kb" below loses its blank and its tail
    // and reads as 42.5.
    QTest::newRow("no number") << "abc" << 0.0f << 10.0f;
    QTest::newRow("leading number") << " 42.5kb" << 42.5f << 10.0f;
}

void tst_SnmpSettingsDlg::okGivesTheValuesBack()
{
    QFETCH(QString, maximumText);
    QFETCH(float, maximum);
    QFETCH(float, minimum);
    CSnmpSettingsDlg dialog;
    dialog.m_nCondition = 3;
    dialog.m_nDataMode = 1;
    dialog.m_nMethods = 1 | 4;
    dialog.m_fMaximum = maximum;
    dialog.m_fMinimum = minimum;
    WhenOpen([&](CSnmpSettingsDlg *d) {
        // An empty column leaves the edit as it opened, so OK reads back the dialog's own
        // formatted text.
        if (!maximumText.isEmpty())
            d->MaximumEdit()->setText(maximumText);
        d->accept();
    });
    QCOMPARE(dialog.DoModal(), 1);
    QCOMPARE(dialog.m_nCondition, 3);
    QCOMPARE(dialog.m_nDataMode, 1);
    QCOMPARE(dialog.m_nMethods, 5);
    // The expectation takes the same trip through two-decimal text, so the test need not decide
    // which way 20.125 rounds. With typed text, the column itself holds the expected number.
    const float expected = maximumText.isEmpty()
                               ? QString::number(static_cast<double>(maximum), 'f', 2).toFloat()
                               : maximum;
    QCOMPARE(dialog.m_fMaximum, expected);
    QCOMPARE(dialog.m_fMinimum, minimum);
}

void tst_SnmpSettingsDlg::controlsSetTheFields()
{
    CSnmpSettingsDlg dialog;
    WhenOpen([](CSnmpSettingsDlg *d) {
        // The dialog's own initial values show when the caller sets nothing.
        QCOMPARE(d->MaximumEdit()->text(), QString("1000000.00"));
        QCOMPARE(d->MinimumEdit()->text(), QString("-1.00"));
        // The button ids equal the field values: id 2 comes back as m_nCondition 2.
        d->ConditionGroup()->button(2)->click();
        d->ModeGroup()->button(1)->click();
        QTest::mouseClick(d->SoundBox(), Qt::LeftButton);
        d->MaximumEdit()->setText("100");
        d->accept();
    });
    QCOMPARE(dialog.DoModal(), 1);
    QCOMPARE(dialog.m_nCondition, 2);
    QCOMPARE(dialog.m_nDataMode, 1);
    // Exactly 4 also shows that the mail and log bits were clear from the start.
    QCOMPARE(dialog.m_nMethods, 4);
    QCOMPARE(dialog.m_fMaximum, 100.0f);
    QCOMPARE(dialog.m_fMinimum, -1.0f);
}

void tst_SnmpSettingsDlg::minimumTakesDigitsOnly()
{
    CSnmpSettingsDlg dialog;
    dialog.m_fMinimum = -1.0f;
    WhenOpen([](CSnmpSettingsDlg *d) {
        // The opening text "-1.00" has characters that cannot be typed here, so the edit is
        // emptied first. The key clicks then pass through input checking one by one: "-", "." and
        // "x" are dropped, and 2, 5 and 7 remain.
        d->MinimumEdit()->clear();
        QTest::keyClicks(d->MinimumEdit(), "-2.5x7");
        QCOMPARE(d->MinimumEdit()->text(), QString("257"));
        d->accept();
    });
    QCOMPARE(dialog.DoModal(), 1);
    QCOMPARE(dialog.m_fMinimum, 257.0f);
}

void tst_SnmpSettingsDlg::mailPromptOnlyWhileTheServerIsTheDefault()
{
    int prompts = 0;
    CDeviceSheetHooks hooks;
    hooks.fnMailAddressDialog = [&prompts](QWidget *) { ++prompts; };
    for (const char *server : {CSettings::MAIL_NOT_SET, "127.0.0.1"}) {
        QVERIFY(CSettings::SetMailSettings(server, "a@example.org", "b@example.org"));
        prompts = 0;
        CSnmpSettingsDlg dialog(nullptr, hooks);
        dialog.m_nMethods = 1; // shown checked: no prompt for that
        WhenOpen([](CSnmpSettingsDlg *d) {
            QTest::mouseClick(d->MailBox(), Qt::LeftButton); // unchecked
            QTest::mouseClick(d->MailBox(), Qt::LeftButton); // checked again
            d->accept();
        });
        QCOMPARE(dialog.DoModal(), 1);
        // The count covers opening, unchecking and checking together, so 1 means that just one of
        // them prompted. Building a std::string compares the text and not the pointers.
        QCOMPARE(prompts, std::string(server) == CSettings::MAIL_NOT_SET ? 1 : 0);
        QCOMPARE(dialog.m_nMethods, 1); // the box stays checked either way
    }
}

void tst_SnmpSettingsDlg::cancelChangesNothing()
{
    CSnmpSettingsDlg dialog;
    dialog.m_nCondition = 1;
    dialog.m_fMaximum = 5.0f;
    WhenOpen([](CSnmpSettingsDlg *d) {
        d->MaximumEdit()->setText("99");
        // Both an edit and a button are changed before the cancel, so neither kind of control may
        // write to its field early.
        d->ConditionGroup()->button(0)->click();
        d->reject();
    });
    QCOMPARE(dialog.DoModal(), 2);
    QCOMPARE(dialog.m_nCondition, 1);
    QCOMPARE(dialog.m_fMaximum, 5.0f);
}

int main(int argc, char **argv)
{
    TestMain::Options options;
    options.ownSettings = true;
    return TestMain::Run<tst_SnmpSettingsDlg, QApplication>(argc, argv, options);
}

#include "tst_snmpsettingsdlg.moc"
