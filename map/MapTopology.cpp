// The topology layouts of a group: hosts placed on the group's rectangle and the lines (and,
// for the ring, the circle) that connect them, made again on every move, resize and zoom.
#include "map/MapCircle.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapPropertyDialogs.h"
#include "monitor/DeviceItem.h"

#include <cmath>

namespace {

// The layouts were tuned with this value of pi; exact positions depend on it, so it stays.
constexpr double LAYOUT_PI = 3.14159;
constexpr double LAYOUT_RADIANS_PER_DEGREE = LAYOUT_PI / 180.0;

// String 170 and string 171.
constexpr const char *CENTRE_PROMPT = "Please enter the central device's name.";
constexpr const char *CENTRE_NOT_FOUND = "Can not find host %s";
constexpr const char *CENTRE_ERROR_TITLE = "Error";

} // namespace

// Returns the point where a ray from the centre of rect, at angle degrees counter-clockwise from
// the right, meets the ellipse that lies inset pixels inside rect. Angle is the true direction of
// the ray, not the ellipse parameter.
QPoint CMapGroup::EllipsePoint(const CoordRect &rect, int inset, int angle)
{
    // One turn is added or taken at most, so the angle must lie within a turn of the range
    // -269..269. 300 becomes -60 and 270 becomes -90, which the exact test below then catches.
    if (angle < -269)
        angle += 360;
    else if (angle >= 270)
        angle -= 360;
    const int32_t width = rect.Width(), height = rect.Height();
    const int32_t cx = rect.left + width / 2;
    const int32_t cy = rect.top + height / 2;
    // The tangent has no usable value straight up and straight down, so both points are given
    // directly.
    if (angle == 90)
        return QPoint(cx, rect.top + inset);
    if (angle == -90)
        return QPoint(cx, rect.bottom - inset);
    const int32_t rx = width / 2 - inset;
    const int32_t ry = height / 2 - inset;
    // A rectangle no wider or higher than twice the inset has no ellipse: its centre stands in.
    if (rx <= 0 || ry <= 0)
        return QPoint(cx, cy);
    const double t = std::tan(angle * LAYOUT_RADIANS_PER_DEGREE);
    // Putting y = t * x into the ellipse equation gives x = 1 / k, with k as computed here, and y
    // = t / k.
    const double k = std::sqrt((1.0 / rx) * (1.0 / rx) + (t / ry) * (t / ry));
    const int32_t dx = static_cast<int32_t>(1.0 / k);
    const int32_t dy = static_cast<int32_t>(t / k);
    // The tangent repeats every 180 degrees, so dx and dy describe the right half only; for the
    // left half both signs turn. Screen y grows downwards, hence the minus on dy for the right
    // half.
    if (angle >= -89 && angle < 90)
        return QPoint(cx + dx, cy - dy);
    return QPoint(cx - dx, cy + dy);
}

CoordRect CMapGroup::CentredSquare(QPoint centre, int side)
{
    const int32_t left = centre.x() - side / 2;
    const int32_t top = centre.y() - side / 2;
    return CoordRect(left, top, left + side, top + side);
}

QPoint CMapGroup::CentreOf(const CoordRect &r)
{
    return QPoint(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
}

// Searches subgroups too and compares addresses only. The host itself is not dereferenced, so a
// remembered pointer can be tested after its object was deleted.
bool CMapGroup::HoldsHost(const CMapHost *host) const
{
    for (CMapObject *child : m_children) {
        if (child == host)
            return true;
        if (child->GetType() == MAPOBJ_GROUP && static_cast<CMapGroup *>(child)->HoldsHost(host))
            return true;
    }
    return false;
}

std::string CMapGroup::CentreName() const
{
    // The centre is the device, not the text it was once called by: a rename carries over
    // to the map file and to copies, which find their centre by name.
    if (m_pCentreHost && HoldsHost(m_pCentreHost) && m_pCentreHost->GetDevice() &&
        !m_pCentreHost->GetDevice()->m_strHostName.empty())
        return m_pCentreHost->GetDevice()->m_strHostName;
    // The stored text serves until a host is remembered, and again once that host has left the
    // group or its device has no name.
    return m_strCentreName;
}

bool CMapGroup::FindCentre()
{
    // The remembered host may have been deleted or moved out since: only one still in the
    // group counts.
    if (m_pCentreHost && HoldsHost(m_pCentreHost)) {
        // Refreshes the text while the host is still here, so a later search by name uses the
        // device's latest name.
        m_strCentreName = CentreName();
        return true;
    }
    m_pCentreHost = m_strCentreName.empty() ? nullptr : FindHostByName(m_strCentreName);
    return m_pCentreHost != nullptr;
}

// The user is asked only when no name is stored. A stored name that matches no host leads straight
// to the error message, and cancelling the prompt returns without one.
bool CMapGroup::EnsureCentre(IMapPropertyDialogs *dialogs)
{
    if (FindCentre())
        return true;
    if (m_strCentreName.empty()) {
        std::string answer;
        if (!dialogs || dialogs->AskText(CENTRE_PROMPT, answer) != MAP_DIALOG_OK)
            return false;
        m_strCentreName = answer;
        if (FindCentre())
            return true;
    }
    if (dialogs) {
        const std::string format = CENTRE_NOT_FOUND;
        const size_t at = format.find("%s");
        const std::string text = at == std::string::npos ? format
                                                         : format.substr(0, at) + m_strCentreName +
                                                               format.substr(at + 2);
        dialogs->ShowError(CENTRE_ERROR_TITLE, text);
    }
    // Forgetting the failed name makes the next attempt ask again instead of failing on the same
    // text.
    m_strCentreName.clear();
    return false;
}

void CMapGroup::RemoveLayoutObjects()
{
    // The group owns its lines and circles: a user-drawn one goes as well.
    std::vector<CMapObject *> kept;
    kept.reserve(m_children.size());
    for (CMapObject *child : m_children) {
        if (child->GetType() == MAPOBJ_LINE || child->GetType() == MAPOBJ_CIRCLE)
            delete child;
        else
            kept.push_back(child);
    }
    m_children.swap(kept);
    m_nHostCursor = 0;
}

// Hosts inside subgroups are left out, unlike in HoldsHost, so a layout places direct children
// only. The pointers stay owned by the group.
std::vector<CMapHost *> CMapGroup::DirectHosts() const
{
    std::vector<CMapHost *> hosts;
    for (CMapObject *child : m_children) {
        if (child->GetType() == MAPOBJ_HOST)
            hosts.push_back(static_cast<CMapHost *>(child));
    }
    return hosts;
}

// The rectangle carries the two end points in order, so right may be less than left. The points
// are already at the current divisor, which is why the zoom is set before them.
void CMapGroup::AddLayoutLine(QPoint from, QPoint to, int32_t width)
{
    auto *line = new CMapLine;
    line->SetOwner(m_pOwner);
    line->SetZoom(m_nZoom);
    line->SetRect(CoordRect(from.x(), from.y(), to.x(), to.y()));
    line->m_nWidth = width;
    m_children.push_back(line);
}

int CMapGroup::ApplyTopology(int topology, IMapPropertyDialogs *dialogs)
{
    if (topology != TOPOLOGY_STAR) {
        m_pCentreHost = nullptr;
        m_strCentreName.clear();
    } else if (!EnsureCentre(dialogs)) {
        // The previous topology stays in force when no centre was found.
        return 0;
    }
    m_nTopology = topology;
    if (topology != TOPOLOGY_NONE)
        Layout(topology);
    m_bLayoutApplied = IsLayoutTopology(topology);
    return 1;
}

// Repeats the layout already chosen, without dialogs. A star whose centre can't be found keeps its
// objects where they are.
void CMapGroup::ApplyTopology()
{
    if (!m_bLayoutApplied || !IsLayoutTopology(m_nTopology))
        return;
    if (m_nTopology == TOPOLOGY_STAR && !FindCentre())
        return;
    Layout(m_nTopology);
}

void CMapGroup::Layout(int topology)
{
    if (!m_bGrouped)
        SetGrouped(1);
    // The old lines must go before new ones are added, or each repeat would pile up another set.
    // They go even if no direct host is left; the check below also keeps 360 / n from dividing by
    // zero.
    RemoveLayoutObjects();
    const std::vector<CMapHost *> hosts = DirectHosts();
    if (hosts.empty())
        return;
    switch (topology) {
    case TOPOLOGY_BUS:
        LayoutBus(hosts);
        break;
    case TOPOLOGY_RING:
        LayoutRing(hosts);
        break;
    case TOPOLOGY_STAR:
        LayoutStar(hosts);
        break;
    case TOPOLOGY_FULL:
        LayoutFull(hosts);
        break;
    default:
        break; // a code from a newer file: the hosts stay where they are
    }
}

void CMapGroup::LayoutBus(const std::vector<CMapHost *> &hosts)
{
    const CoordRect r = GetRect();
    const int32_t side = MAP_HOST_SIZE / m_nZoom;
    const int32_t n = static_cast<int32_t>(hosts.size());
    // With three hosts in a rectangle 400 wide starting at 0, dx is 100 and the hosts centre on x
    // = 100, 200 and 300, alternating top, bottom, top.
    const int32_t dx = r.Width() / (n + 1);
    const int32_t yb = r.top + r.Height() / 2;
    AddLayoutLine(QPoint(r.left, yb), QPoint(r.right, yb), 4);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t left = r.left + (k + 1) * dx - side / 2;
        const bool top = k % 2 == 0;
        const int32_t y = top ? r.top : r.bottom - side;
        hosts[static_cast<size_t>(k)]->SetRect(CoordRect(left, y, left + side, y + side));
        const int32_t x = left + side / 2;
        AddLayoutLine(QPoint(x, yb), QPoint(x, top ? r.top : r.bottom));
    }
}

void CMapGroup::LayoutRing(const std::vector<CMapHost *> &hosts)
{
    const CoordRect r = GetRect();
    const int32_t side = MAP_HOST_SIZE / m_nZoom;
    const int32_t n = static_cast<int32_t>(hosts.size());
    const int32_t step = 360 / n;
    const int32_t w = r.Width(), h = r.Height();
    const int32_t m = h > w ? w : h;
    // At m = 2 * side both formulas give m / 2. Below that the second would exceed half the
    // shorter side and turn the ring inside out: m = 40 with side 32 gives 26 against 20. For m =
    // 200 the inset is 66.
    const int32_t inset = m < 2 * side ? m / 2 : m / 4 + side / 2;
    const int32_t cx = r.left + w / 2, cy = r.top + h / 2;
    auto *ring = new CMapCircle;
    ring->SetOwner(m_pOwner);
    ring->SetZoom(m_nZoom);
    ring->SetRect(CoordRect(cx - (w / 2 - inset), cy - (h / 2 - inset), cx + (w / 2 - inset),
                            cy + (h / 2 - inset)));
    m_children.push_back(ring);
    for (int32_t k = 0; k < n; ++k) {
        // Starting half a step in puts four hosts at 45, 135, 225 and 315 degrees. The step is a
        // whole number, so seven hosts use 51 degrees each and the last gap is 3 degrees wider.
        const int32_t angle = step / 2 + k * step;
        CMapHost *host = hosts[static_cast<size_t>(k)];
        // Hosts centre on the outer ellipse, so their squares can reach half a side beyond the
        // group's rectangle.
        host->SetRect(CentredSquare(EllipsePoint(r, 0, angle), side));
        AddLayoutLine(EllipsePoint(r, inset, angle), CentreOf(host->GetRect()));
    }
}

void CMapGroup::LayoutStar(const std::vector<CMapHost *> &hosts)
{
    const CoordRect r = GetRect();
    const int32_t side = MAP_HOST_SIZE / m_nZoom;
    const int32_t n = static_cast<int32_t>(hosts.size());
    const QPoint centre(r.left + r.Width() / 2, r.top + r.Height() / 2);
    // A lone host has no spokes, and 360 / (n - 1) would divide by zero.
    if (n == 1) {
        m_pCentreHost->SetRect(CentredSquare(centre, side));
        return;
    }
    const int32_t step = 360 / (n - 1);
    int32_t k = 0;
    for (CMapHost *host : hosts) {
        if (host == m_pCentreHost) {
            host->SetRect(CentredSquare(centre, side));
            continue;
        }
        host->SetRect(CentredSquare(EllipsePoint(r, 0, step / 2 + k * step), side));
        AddLayoutLine(centre, CentreOf(host->GetRect()));
        // Counts outer hosts only, so the centre's place in the list leaves no gap in the circle.
        ++k;
    }
}

void CMapGroup::LayoutFull(const std::vector<CMapHost *> &hosts)
{
    const CoordRect r = GetRect();
    const int32_t side = MAP_HOST_SIZE / m_nZoom;
    const int32_t n = static_cast<int32_t>(hosts.size());
    const int32_t step = 360 / n;
    for (int32_t k = 0; k < n; ++k)
        hosts[static_cast<size_t>(k)]->SetRect(
            CentredSquare(EllipsePoint(r, 0, step / 2 + k * step), side));
    // Runs after all hosts are placed, since each line needs both final positions. Starting j at i
    // + 1 joins each pair once: five hosts get ten lines.
    for (size_t i = 0; i < hosts.size(); ++i) {
        for (size_t j = i + 1; j < hosts.size(); ++j)
            AddLayoutLine(CentreOf(hosts[i]->GetRect()), CentreOf(hosts[j]->GetRect()));
    }
}
