/*
 * Lays out a fixed box in its constructor, with the icon on the left and two text lines above an
 * OK button on the right.
 */
#include "ViewerAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

CViewerAboutDlg::CViewerAboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About SNMP Interface"));
    auto *layout = new QHBoxLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/dovrik/dovrik.svg")).pixmap(32, 32));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->addWidget(new QLabel(QLatin1String(PRODUCT_LINE), this));
    text->addWidget(new QLabel(QLatin1String(RUNS_ON_LINE), this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    text->addWidget(buttons);
    // The inner layout was created without a parent; adding it here gives it to the outer one.
    layout->addLayout(text);
}
