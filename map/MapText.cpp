/*
 * Draws a text inside the tracker's rectangle, translating the stored format flags to Qt's on each
 * paint. The colour, text and format are edited through a copied record, but the font is shared
 * with the dialog by pointer. Serialize writes a font record whether or not there is a font, so
 * the stream has one fixed layout.
 */
#include "map/MapText.h"

#include "map/MapColor.h"
#include "map/MapPropertyDialogs.h"
#include "map/MapString.h"
#include "platform/Archive.h"

#include <QPainter>

// Where flags conflict the first one tested wins, so centre beats right and vertical centre beats
// bottom. The default format, 0x0010 alone, gives left, top, word wrap and mnemonics.
int TextFlagsToQt(uint32_t format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        // Vertical placement only applies to a single line.
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    // This flag works in reverse: without it an ampersand is a prefix, and "A&B" shows as AB with
    // the B underlined.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    return flags;
}

CMapText::CMapText()
    : CMapBoxObject(MAPOBJ_TEXT)
{}

CMapObject *CMapText::CopyFrom(const CMapObject &other)
{
    CMapBoxObject::CopyFrom(other);
    const auto &text = static_cast<const CMapText &>(other);
    m_strText = text.m_strText;
    m_nFormat = text.m_nFormat;
    // The font is cloned, since each text owns its own and editing the copy must not change the
    // source.
    m_pFont = text.m_pFont ? std::make_unique<CMapFont>(*text.m_pFont) : nullptr;
    return this;
}

void CMapText::Draw(QPainter *painter)
{
    if (!painter)
        return;
    if (!m_strText.empty()) {
        painter->save();
        const int zoom = std::max(1, m_nZoom);
        if (m_pFont) {
            painter->setFont(m_pFont->GetFont(zoom));
        } else if (zoom > 1) {
            // Without an own font the painter's font is scaled down. Qt reports a pixel size of -1
            // for a font set in points, so whichever unit is in use gets divided: 12 pixels at
            // zoom 4 become 3, 9 points at zoom 2 become 4.5.
            QFont font = painter->font();
            if (font.pixelSize() > 0)
                font.setPixelSize(std::max(1, font.pixelSize() / zoom));
            else
                font.setPointSizeF(std::max(1.0, font.pointSizeF() / zoom));
            painter->setFont(font);
        }
        painter->setPen(ColorFromRef(m_crColor));
        painter->setBackgroundMode(Qt::TransparentMode);
        const uint32_t format = static_cast<uint32_t>(m_nFormat);
        const QRect rect = m_tracker.m_rect.Normalized().ToQRect();
        // Intersecting keeps a clip the caller has already set, for instance to the area being
        // repainted.
        if (!(format & DT_NOCLIP))
            painter->setClipRect(rect, Qt::IntersectClip);
        painter->drawText(rect, TextFlagsToQt(format), ToQString(m_strText));
        painter->restore();
    }
    // Drawn outside the text branch, so an empty text still gets its tracker.
    m_tracker.Draw(painter);
}

void CMapText::Serialize(Platform::CArchive &ar)
{
    SerializeCommon(ar);
    SerializeBox(ar);
    if (ar.IsStoring()) {
        ar << m_strText << m_nFormat;
        if (m_pFont) {
            m_pFont->Serialize(ar);
        } else {
            CMapFont none; // a record of zeros with an empty face name
            none.Serialize(ar);
        }
        return;
    }
    ar >> m_strText >> m_nFormat;
    // A stored record always makes a font, a zero one included.
    m_pFont = std::make_unique<CMapFont>();
    m_pFont->Serialize(ar);
}

int CMapText::EditProperties(IMapPropertyDialogs *dialogs)
{
    if (!dialogs)
        return MAP_DIALOG_CANCEL;
    CTextDialogData data;
    data.strText = m_strText;
    // Ownership stays with this object, and the OK branch has no font to take back because the
    // dialog works on this very one.
    data.pFont = m_pFont.get();
    data.crColor = m_crColor;
    data.nFormat = m_nFormat;
    const int result = dialogs->EditText(data);
    if (result == MAP_DIALOG_OK) {
        m_strText = data.strText;
        m_crColor = data.crColor;
        m_nFormat = data.nFormat;
    }
    return result;
}

int CMapText::OnDoubleClick(QPoint, IMapPropertyDialogs *dialogs)
{
    return m_bSelected ? EditProperties(dialogs) : MAP_DIALOG_CANCEL;
}
