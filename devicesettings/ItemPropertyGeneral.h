/*
 * Keeps a device's basic settings in widgets while they are edited, apart from the device itself.
 * The inherited sheet pointer leads to the device, which OnFill reads and OnApply writes; the
 * accessors expose the live widgets, so they show values that may not be applied yet.
 */
#pragma once

#include "devicesettings/ItemPropertyPage.h"

#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Device" page: type, fast network, community, status, host name, address, when and how
// the user is told of the device going down or up, and the label colour.
class CItemPropertyGeneral : public CItemPropertyPage
{
    Q_OBJECT
public:
    explicit CItemPropertyGeneral(CItemPropertySheet *sheet);

    // False when the host name is empty; nothing is written then.
    bool OnApply() override;

    QComboBox *TypeBox() const { return m_pType; }
    QCheckBox *FastNetworkBox() const { return m_pFastNetwork; }
    QLineEdit *CommunityEdit() const { return m_pCommunity; }
    QLabel *StatusLabel() const { return m_pStatus; }
    QLineEdit *HostNameEdit() const { return m_pHostName; }
    QLineEdit *AddressEdit() const { return m_pAddress; }
    QCheckBox *SoundBox() const { return m_pSound; }
    QCheckBox *LogBox() const { return m_pLog; }
    QCheckBox *MailBox() const { return m_pMail; }
    QButtonGroup *ConditionGroup() const { return m_pCondition; }
    QPushButton *ColorButton() const { return m_pColorButton; }
    // The colour as last chosen, with red in the low byte.
    uint32_t GetLabelColour() const { return m_crLabel; }

protected:
    void OnFill() override;
    int HelpTopic() const override;

private:
    void ChooseColour();
    void ShowColour();

    // These objects are created in the constructor and have Qt parents, so the page does not
    // delete them itself.
    QComboBox *m_pType = nullptr;
    QCheckBox *m_pFastNetwork = nullptr;
    QLineEdit *m_pCommunity = nullptr;
    QLabel *m_pStatus = nullptr;
    QLineEdit *m_pHostName = nullptr;
    QLineEdit *m_pAddress = nullptr;
    QCheckBox *m_pSound = nullptr;
    QCheckBox *m_pLog = nullptr;
    QCheckBox *m_pMail = nullptr;
    QButtonGroup *m_pCondition = nullptr;
    QPushButton *m_pColorButton = nullptr;
    // Working copy of the sheet's colour, taken in OnFill; 0 until then.
    uint32_t m_crLabel = 0;
};
