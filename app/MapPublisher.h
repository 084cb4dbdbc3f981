#pragma once

#include "web/StatusBoard.h"

#include <cstdint>
#include <map>
#include <string>

class CDeviceItem;
class CMapCanvas;
class CMapModel;

// Hands one monitored map to the status board: its picture as the canvas draws it, where each
// host's square is, and each device's live state after every result. Lives on the
// user-interface thread with the map; the board copies what it is given.
class CMapPublisher
{
public:
    // The canvas draws the picture; both it and the model outlive the publisher.
    CMapPublisher(CStatusBoard &board, CMapModel &model, CMapCanvas &canvas,
                  const CBoardMap &names);

    int GetMapIndex() const { return m_nMap; }
    // Draws the picture and lists every device anew (after the map was read or edited).
    void Publish();
    // A result was taken over: the device's state and its echo time (POLL_NO_RESPONSE when
    // it did not answer).
    void DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs);
    // The host's symbol changed (colour, hatching) without a new echo time.
    void DeviceShown(const CDeviceItem &device);

    // The device images of every type, for the page to draw hosts with.
    static void PublishImages(CStatusBoard &board);
    // Largest picture drawn, per side: a map beyond it is cut.
    static constexpr int MAX_PICTURE_SIDE = 8000;

private:
    CBoardDevice LiveState(const CDeviceItem &device) const;

    CStatusBoard &m_board;
    CMapModel &m_model;
    CMapCanvas &m_canvas;
    int m_nMap = -1;
    std::map<std::string, int64_t> m_rtt;
};
