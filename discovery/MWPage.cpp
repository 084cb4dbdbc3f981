#include "discovery/MWPage.h"

#include "discovery/MapWizardSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

// Outside any namespace: the resource initialiser is declared where it is used.
static void InitDiscoveryResources()
{
    // The resources live in a static library: they are registered on first use.
    static const bool done = [] {
        Q_INIT_RESOURCE(discovery);
        return true;
    }();
    (void)done;
}

CMWPage::CMWPage(const QString &heading, QWidget *parent)
    : QWizardPage(parent)
{
    InitDiscoveryResources();
    auto *band = new QLabel(this);
    band->setObjectName("band");
    band->setPixmap(QPixmap(QStringLiteral(":/discovery/icons/wizard-band.svg")));
    band->setAlignment(Qt::AlignTop);
    auto *title = new QLabel(heading, this);
    title->setObjectName("heading");
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    title->setWordWrap(true);

    m_pContent = new QVBoxLayout;
    m_pContent->addWidget(title);
    m_pContent->addSpacing(8);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(band);
    layout->addLayout(m_pContent, 1);
}

CMapWizardSheet *CMWPage::Sheet() const
{
    return qobject_cast<CMapWizardSheet *>(wizard());
}
