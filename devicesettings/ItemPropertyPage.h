#pragma once

#include <QWidget>

class CItemPropertySheet;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;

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
    // The Notify group (Never, Down, Up, Up or Down as ids 0 to 3) and the Method group
    // (Sound, Log Window, Send Mail) below it; the page decides what the Log Window box allows.
    void AddNotifyControls(QBoxLayout *layout, QButtonGroup *&condition, QCheckBox *&sound,
                           QCheckBox *&log, QCheckBox *&mail);

    CItemPropertySheet *m_pSheet;

private:
    bool m_bFilled = false;
};
