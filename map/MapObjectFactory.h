#pragma once

#include <cstdint>

class CMapObject;

// A new object of the class for a type code, with its defaults; null for an unknown code.
CMapObject *CreateMapObject(int32_t type);
