/*
 * Fills a dialog with three text lines and a button row. Ok ends the dialog through accept, while
 * the web button only hands its address to the desktop and leaves the dialog open.
 */
#include "app/AboutDlg.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Veltrax"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QLatin1String(PRODUCT_LINE), this));
    layout->addWidget(new QLabel(QLatin1String(RUNS_ON_LINE), this));
    layout->addWidget(new QLabel(QLatin1String(CONTACT_LINE), this));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // ActionRole gives the button no accept or reject meaning, so clicking it does not emit
    // accepted.
    QPushButton *web =
        buttons->addButton(QStringLiteral("&Web Page"), QDialogButtonBox::ActionRole);
    web->setObjectName(QStringLiteral("buttonWebPage"));
    web->setToolTip(QLatin1String(WEB_PAGE));
    connect(web, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QLatin1String(WEB_PAGE))); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
