/*
 * Lets the user switch polling on or off and type its period. The public fields start as the
 * constructor's arguments and are changed by accept() once the input has passed, so after Cancel
 * they still hold what the caller gave.
 */
#include "OptionsDlg.h"

#include "HostDlg.h"
#include "ViewerSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

COptionsDlg::COptionsDlg(int monitor, int period, QWidget *parent)
    : QDialog(parent)
    , m_bMonitor(monitor)
    , m_nPeriod(period)
{
    setWindowTitle(QStringLiteral("Options"));
    auto *grid = new QGridLayout(this);
    m_pMonitor = new QCheckBox(QStringLiteral("&Monitor"), this);
    m_pMonitor->setObjectName(QStringLiteral("checkMonitor"));
    m_pMonitor->setChecked(monitor != 0);
    m_pPeriod = new QLineEdit(QString::number(period), this);
    m_pPeriod->setObjectName(QStringLiteral("editPeriod"));
    m_pPeriod->setEnabled(monitor != 0);
    auto *label = new QLabel(QStringLiteral("Poll &Frequency:"), this);
    label->setBuddy(m_pPeriod);
    grid->addWidget(m_pMonitor, 0, 0, 1, 3);
    grid->addWidget(label, 1, 0);
    grid->addWidget(m_pPeriod, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("per secand"), this), 1, 2);
    // Follows later clicks; setChecked() above ran before this connection, so the first state is
    // set by hand.
    connect(m_pMonitor, &QCheckBox::toggled, m_pPeriod, &QWidget::setEnabled);
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionsDlg::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { PromptsOrDialogs(m_pPrompts).ShowHelp(2); });
    grid->addWidget(buttons, 2, 0, 1, 3);
}

void COptionsDlg::keyPressEvent(QKeyEvent *event)
{
    // When there is no help to show, F1 goes on to QDialog like other keys.
    if (event->key() == Qt::Key_F1 && PromptsOrDialogs(m_pPrompts).HasHelp()) {
        PromptsOrDialogs(m_pPrompts).ShowHelp(2);
        return;
    }
    QDialog::keyPressEvent(event);
}

void COptionsDlg::accept()
{
    bool ok = false;
    // Read in 64 bits, so 3000000000 parses and is then turned away by the range test before the
    // cast to int.
    const qint64 period = m_pPeriod->text().trimmed().toLongLong(&ok);
    // With monitoring off the text is not judged: even an empty field passes, and m_nPeriod keeps
    // its earlier value.
    if (m_pMonitor->isChecked() &&
        (!ok || period < CViewerSettings::MIN_PERIOD || period > CViewerSettings::MAX_PERIOD)) {
        const QString text = RangeMessage(CViewerSettings::MIN_PERIOD, CViewerSettings::MAX_PERIOD);
        PromptsOrDialogs(m_pPrompts).ShowMessage(this, windowTitle(), text, MessageKind::Warning);
        m_pPeriod->setFocus();
        // Returning without QDialog::accept() keeps the dialog open for a correction.
        return;
    }
    m_bMonitor = m_pMonitor->isChecked() ? 1 : 0;
    if (m_bMonitor)
        m_nPeriod = static_cast<int>(period);
    QDialog::accept();
}
