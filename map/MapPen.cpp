/*
 * Turns stored style and pattern codes into Qt pens and brushes. Both functions keep no state, so
 * they can be called afresh for each paint.
 */
#include "map/MapPen.h"

#include "map/MapObject.h"

QPen MapPen(int32_t style, uint32_t color)
{
    QPen pen(ColorFromRef(color), 0); // cosmetic: one pixel whatever the transform
    // Qt's default square cap adds half a pen width to both ends of a dash, which would turn 3 on,
    // 3 off into about 4 on, 2 off.
    pen.setCapStyle(Qt::FlatCap);
    switch (style) {
    case PS_DASH:
        // Lengths alternate dash and gap in pen widths, here 18 pixels drawn and 6 left out.
        pen.setDashPattern({18, 6});
        break;
    case PS_DOT:
        pen.setDashPattern({3, 3});
        break;
    case PS_DASHDOT:
        pen.setDashPattern({9, 6, 3, 6});
        break;
    case PS_DASHDOTDOT:
        pen.setDashPattern({9, 3, 3, 3, 3, 3});
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
}

QBrush MapBrush(int32_t pattern, uint32_t color)
{
    Qt::BrushStyle style = Qt::SolidPattern;
    switch (pattern) {
    case HS_HORIZONTAL:
        style = Qt::HorPattern;
        break;
    case HS_VERTICAL:
        style = Qt::VerPattern;
        break;
    case HS_FDIAGONAL: // falling left to right
        style = Qt::FDiagPattern;
        break;
    case HS_BDIAGONAL: // rising left to right
        style = Qt::BDiagPattern;
        break;
    case HS_CROSS:
        style = Qt::CrossPattern;
        break;
    case HS_DIAGCROSS:
        style = Qt::DiagCrossPattern;
        break;
    default:
        break;
    }
    return QBrush(ColorFromRef(color), style);
}
