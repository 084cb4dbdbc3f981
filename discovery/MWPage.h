#pragma once

#include <QWizardPage>

class CMapWizardSheet;
class QVBoxLayout;

// What every page of the map wizard has: the picture band at its left, its heading, and the
// way to its sheet. Going back leaves a page through OnWizardBack, which may refuse.
class CMWPage : public QWizardPage
{
    Q_OBJECT
public:
    CMWPage(const QString &heading, QWidget *parent = nullptr);

    CMapWizardSheet *Sheet() const;
    // Leaving by Back; false keeps the user on the page.
    virtual bool OnWizardBack() { return true; }

protected:
    // Where a page puts its controls.
    QVBoxLayout *Content() const { return m_pContent; }

private:
    QVBoxLayout *m_pContent = nullptr;
};
