/*
 * Maps a stored type code to a newly allocated object through one switch, so a new map class needs
 * a case here before it can be made by code. The caller owns the result.
 */
#include "map/MapObjectFactory.h"

#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapRect.h"
#include "map/MapText.h"

CMapObject *CreateMapObject(int32_t type)
{
    switch (type) {
    case MAPOBJ_LINE:
        return new CMapLine;
    case MAPOBJ_RECT:
        return new CMapRect;
    case MAPOBJ_CIRCLE:
        return new CMapCircle;
    case MAPOBJ_TEXT:
        return new CMapText;
    case MAPOBJ_HOST:
        return new CMapHost;
    case MAPOBJ_ARROW:
        return new CMapArrow;
    case MAPOBJ_GROUP:
        return new CMapGroup;
    default:
        return nullptr;
    }
}
