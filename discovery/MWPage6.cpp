/*
 * Keeps the path of the hosts file in the edit field and on the sheet. The search on entry and the
 * browse button write both, while typing changes the field alone. That is why leaving in either
 * direction copies the field to the sheet.
 */
#include "discovery/MWPage6.h"

#include "discovery/MapWizardSheet.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CMWPage6::CMWPage6(QWidget *parent)
    : CMWPage(QStringLiteral("Please enter the path and file name of the 'hosts' file"), parent)
{
    auto *label = new QLabel(QStringLiteral("File Name:"), this);
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName("path1016");
    auto *browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName("browse1040");
    browse->setMaximumWidth(32);
    auto *row = new QHBoxLayout;
    row->addWidget(m_pPath, 1);
    row->addWidget(browse);
    Content()->addWidget(label);
    Content()->addLayout(row);
    Content()->addStretch(1);
    connect(browse, &QPushButton::clicked, this, &CMWPage6::Browse);
}

QString CMWPage6::FindHostsFile()
{
    // $ETC names the folder of the network files when it is set; else the system's own.
    QStringList candidates;
    const QByteArray etc = qgetenv("ETC");
    if (!etc.isEmpty())
        candidates << QString::fromLocal8Bit(etc) + QStringLiteral("/hosts");
    candidates << QStringLiteral("/etc/hosts");
    for (const QString &path : candidates) {
        QFile file(path);
        // Opening is the test, so a file that exists but cannot be read is passed over.
        if (file.open(QIODevice::ReadOnly))
            return path;
    }
    return {};
}

void CMWPage6::initializePage()
{
    const QString found = FindHostsFile();
    // A found file replaces the path in the field at each forward entry; when none is found, field
    // and sheet stay as they were.
    if (!found.isEmpty()) {
        Sheet()->m_strHostsPath = found.toStdString();
        m_pPath->setText(found);
    }
}

void CMWPage6::Browse()
{
    QString path;
    // The sheet's hook, when set, takes the place of the file dialog. An empty path from either
    // one means cancelled and changes nothing.
    if (Sheet()->fnBrowseHosts)
        path = Sheet()->fnBrowseHosts(this);
    else
        path = QFileDialog::getOpenFileName(this, QString(), m_pPath->text(),
                                            QStringLiteral("Text Files (*.txt);;All files (*.*)"));
    if (path.isEmpty())
        return;
    Sheet()->m_strHostsPath = path.toStdString();
    m_pPath->setText(path);
}

bool CMWPage6::validatePage()
{
    Sheet()->m_strHostsPath = m_pPath->text().toStdString();
    return true;
}

bool CMWPage6::OnWizardBack()
{
    // Keeps a typed path on going back; validatePage accepts any text, so Back is not refused
    // here.
    return validatePage();
}

int CMWPage6::nextId() const
{
    return CMapWizardSheet::PAGE_SERVICES;
}
