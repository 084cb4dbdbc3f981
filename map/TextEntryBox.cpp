#include "map/TextEntryBox.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

CTextEntryBox::CTextEntryBox(QWidget *parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("edit1050"));
    m_pEdit->setFrame(false);
    m_pEdit->setTextMargins(0, 0, 0, 0);
    m_pEdit->installEventFilter(this);
    // Enter confirms though the box shows no button.
    connect(m_pEdit, &QLineEdit::returnPressed, this, &CTextEntryBox::OnOK);
    // Growing one character ahead can still fall short by a few pixels (a wide character
    // after narrow ones): the placed text takes the box's width, and a text object narrower
    // than its text wraps it at the first space and cuts off the rest.
    connect(m_pEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        const int needed = QFontMetrics(m_pEdit->font()).horizontalAdvance(text) + TEXT_FIT_MARGIN;
        if (width() < needed)
            resize(needed, height());
    });
}

int CTextEntryBox::DoModal()
{
    setGeometry(m_nPosX, m_nPosY, m_nWidth, m_nHeight);
    m_pEdit->setText(m_strText);
    m_bConfirmPending = false;
    const int result = exec();
    m_bCreated = 0;
    return result == QDialog::Accepted ? 1 : 2;
}

void CTextEntryBox::OnOK()
{
    if (!isVisible())
        return;
    m_strText = m_pEdit->text();
    m_rcResult = QRect(m_pEdit->mapToGlobal(QPoint(0, 0)), m_pEdit->size());
    accept();
}

void CTextEntryBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_bCreated = 1;
    m_pEdit->setFocus();
}

void CTextEntryBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_pEdit->setGeometry(rect());
}

bool CTextEntryBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
            key == Qt::Key_Space)
            GrowToText();
    }
    return QDialog::eventFilter(watched, event);
}

// Measured before the typed character lands, so the box is always one character ahead.
void CTextEntryBox::GrowToText()
{
    const QString text = m_pEdit->text();
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(m_pEdit->font());
    const int textWidth = metrics.horizontalAdvance(text);
    const int average = textWidth / static_cast<int>(text.size());
    if (textWidth >= width() - GROW_MARGIN && average > 0)
        resize(width() + average, height());
}

// As a pop-up the box sees every press, also those beside it: one outside confirms.
void CTextEntryBox::mousePressEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint())) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_bConfirmPending)
        return;
    m_bConfirmPending = true;
    QTimer::singleShot(CONFIRM_DELAY_MS, this, [this] {
        m_bConfirmPending = false;
        OnOK();
    });
}
