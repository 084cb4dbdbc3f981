#pragma once

#include <QWidget>

class CItemPropertySheet;

// A page of the device sheet: filled when first shown, written when the sheet is applied.
class CItemPropertyPage : public QWidget
{
    Q_OBJECT
public:
    explicit CItemPropertyPage(CItemPropertySheet *sheet);

    // Fills the page the first time it is shown.
    void EnsureFilled();
    bool IsFilled() const { return m_bFilled; }
    // Writes the page into the device; false keeps the sheet open.
    virtual bool OnApply() = 0;

protected:
    virtual void OnFill() = 0;
    void SetModified();
    // F1: the page's help topic.
    void keyPressEvent(QKeyEvent *event) override;
    virtual int HelpTopic() const = 0;
    void StartHelp();

    CItemPropertySheet *m_pSheet;

private:
    bool m_bFilled = false;
};
