#pragma once

#include "monitor/ParentMute.h"

#include <vector>

class CMapModel;

// How near an arrow's end must come to a host's square (divisor-1 pixels) to lie on it.
constexpr int PARENT_LINK_TOLERANCE = 4;

// The dependencies a map draws: every arrow with one head, whose tail end lies on one host's
// symbol and whose head end on another's, makes the first host a parent of the second.
// Arrows inside groups count; arrows with heads at both ends and plain lines say nothing.
// Measured on the divisor-1 geometry, so the relation does not depend on the zoom.
std::vector<CParentLink> CollectParentLinks(const CMapModel &model);
