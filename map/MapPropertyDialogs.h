#pragma once

#include <cstdint>
#include <string>

class CDeviceItem;
class CMapFont;

// What passes between a map object and its property dialog. The object fills the record,
// the dialog edits it and returns 1 (OK) or 2 (cancel); on OK the object takes back the
// fields the dialog may change.
struct CLineDialogData
{
    int32_t nWidth = 1;
    uint32_t crColor = 0;
    int32_t nStyle = 0;
    int32_t nKind = 1;          // 1 line, 6 arrow
    int32_t nHeadPlacement = 2; // arrows only
};

struct CShapeDialogData
{
    int32_t bFilled = 0;
    int32_t nBorderWidth = 1;
    uint32_t crColor = 0;
    int32_t nBorderStyle = 0;
    int32_t nType = 2; // 2 rectangle, 3 circle; not taken back
    int32_t nPattern = 1000;
};

struct CTextDialogData
{
    std::string strText;
    CMapFont *pFont = nullptr; // the text object's own font, edited in place; may be null
    uint32_t crColor = 0;
    int32_t nFormat = 16;
};

struct CHostDialogData
{
    std::string strCaption; // "Properties"
    CDeviceItem *pDevice = nullptr;
    int32_t bNewDevice = 0;
    uint32_t crLabel = 0;
};

// The property dialogs of the map objects. The program hands them to each map view in its
// services; an object asked to edit without them answers 2 and changes nothing.
class IMapPropertyDialogs
{
public:
    virtual ~IMapPropertyDialogs() = default;
    virtual int EditLine(CLineDialogData &data) = 0;
    virtual int EditShape(CShapeDialogData &data) = 0;
    virtual int EditText(CTextDialogData &data) = 0;
    virtual int EditHost(CHostDialogData &data) = 0;

    // The one-line prompt: 1 with answer holding the entered text after OK, 2 after Cancel.
    // answer comes in as the initial text.
    virtual int AskText(const std::string &prompt, std::string &answer)
    {
        (void)prompt;
        (void)answer;
        return 2;
    }
    // A message box with this title and text.
    virtual void ShowError(const std::string &title, const std::string &text)
    {
        (void)title;
        (void)text;
    }
};
