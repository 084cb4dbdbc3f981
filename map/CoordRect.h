#pragma once

#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstdint>

// A map rectangle as the map file and the objects keep it: left and top inside, right and
// bottom just outside. It may be inverted (left > right) while a line or a fresh selection
// group is being drawn; nothing normalises it behind the caller's back.
struct CoordRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr CoordRect() = default;
    constexpr CoordRect(int32_t l, int32_t t, int32_t r, int32_t b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {}

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr QPoint TopLeft() const { return QPoint(left, top); }
    constexpr QPoint BottomRight() const { return QPoint(right, bottom); }

    // Left and top edges count as inside, right and bottom do not; an inverted rectangle
    // holds no point.
    constexpr bool PtInRect(QPoint p) const
    {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    }

    constexpr CoordRect Normalized() const
    {
        return CoordRect(std::min(left, right), std::min(top, bottom), std::max(left, right),
                         std::max(top, bottom));
    }
    void Normalize() { *this = Normalized(); }

    void Offset(int32_t dx, int32_t dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void Inflate(int32_t d)
    {
        left -= d;
        top -= d;
        right += d;
        bottom += d;
    }

    // The smallest rectangle holding both (both taken normalised).
    CoordRect United(const CoordRect &o) const
    {
        const CoordRect a = Normalized(), b = o.Normalized();
        return CoordRect(std::min(a.left, b.left), std::min(a.top, b.top),
                         std::max(a.right, b.right), std::max(a.bottom, b.bottom));
    }

    // The same pixels as a QRect (whose right() is the last pixel inside).
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    static CoordRect FromQRect(const QRect &r)
    {
        return CoordRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }

    constexpr bool operator==(const CoordRect &o) const = default;
};
