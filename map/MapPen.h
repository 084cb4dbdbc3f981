#pragma once

#include "map/MapColor.h"

#include <QBrush>
#include <QPen>

#include <cstdint>

// A one-pixel pen of a stored pen style (solid, dash, dot, dash dot, dash dot dot) with the
// dash lengths the map has always been drawn with. Unknown styles draw solid.
QPen MapPen(int32_t style, uint32_t color);

// A solid brush, or a hatch brush for the patterns 0..5 (horizontal, vertical, forward and
// backward diagonal, cross, diagonal cross). Unknown patterns fill solid.
QBrush MapBrush(int32_t pattern, uint32_t color);
