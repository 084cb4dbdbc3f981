/*
 * Keeps a web server and one publisher per shown map in step with the web settings and the open
 * map views. The publishers draw onto a single board, which the server is given at each start and
 * which outlives it. Views drive the drawing through signals: the first MapDrawingChanged marks a
 * view as read, and from then on it has a publisher while a server runs. Stopping drops server and
 * publishers but keeps the views and their read marks, so the next start can rebuild the page from
 * them.
 */
#include "app/DesktopStatusPage.h"

#include "app/AppLog.h"
#include "app/MapPublisher.h"
#include "history/KastrelDoc.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "web/StatusBoard.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"
#include "web/WebToken.h"

#include <algorithm>

CDesktopStatusPage::CDesktopStatusPage(QObject *parent)
    : QObject(parent)
    , m_pBoard(std::make_unique<CStatusBoard>())
{
    // Done once per board: the board stays when the server is replaced.
    CMapPublisher::PublishImages(*m_pBoard);
}

CDesktopStatusPage::~CDesktopStatusPage()
{
    Stop();
}

bool CDesktopStatusPage::ApplySettings()
{
    const int port = CWebSettings::GetPort();
    const std::string address = CWebSettings::GetAddress();
    // A failed start leaves m_pServer null, so the same settings are tried again on the next call
    // instead of being taken as already served.
    if (m_pServer && port == m_nPort && address == m_strAddress)
        return true;
    // The old address is given up first: the new one may be the same port elsewhere, or
    // the same address on another port.
    Stop();
    if (port == 0)
        return false;
    return Start(port, address);
}

bool CDesktopStatusPage::Start(int port, const std::string &address)
{
    CWebServerOptions options;
    options.strAddress = address;
    options.nPort = port;
    std::string error;
    options.strToken = CWebToken::LoadOrCreate({}, &error);
    if (options.strToken.empty())
        qCWarning(lcApp, "no access token for the status page (%s): only loopback clients see it",
                  error.c_str());
    m_pServer = std::make_unique<CWebServer>(*m_pBoard, options);
    if (!m_pServer->Start(&error)) {
        qCWarning(lcApp, "no status page on %s port %d: %s", address.c_str(), port, error.c_str());
        m_pServer.reset();
        return false;
    }
    // Recorded after success; a failed start keeps the 0 and the empty address that Stop left.
    m_nPort = port;
    m_strAddress = address;
    // The maps already open are on the page from now on.
    for (const QPointer<CKastrelView> &view : m_views) {
        // A view not read yet is passed over; its first MapDrawingChanged publishes it.
        if (view && m_read.count(view.data()))
            Publish(view.data());
    }
    return true;
}

void CDesktopStatusPage::Stop()
{
    if (m_pServer)
        m_pServer->Stop();
    m_pServer.reset();
    m_nPort = 0;
    m_strAddress.clear();
    // Nothing is drawn for a page nobody can see; a later start draws every map anew.
    for (const auto &entry : m_publishers)
        m_pBoard->RemoveMap(entry.second->GetMapIndex());
    m_publishers.clear();
}

int CDesktopStatusPage::GetPort() const
{
    return m_pServer ? m_pServer->GetPort() : 0;
}

CMapPublisher *CDesktopStatusPage::PublisherOf(CKastrelView *view) const
{
    // Null is an ordinary answer: no server runs, or the view has not been read yet. Callers then
    // skip the update.
    const auto found = m_publishers.find(view);
    return found != m_publishers.end() ? found->second.get() : nullptr;
}

void CDesktopStatusPage::Attach(CKastrelView *view)
{
    if (!view)
        return;
    m_views.emplace_back(view);
    connect(view, &CKastrelView::MapDrawingChanged, this, [this, view] {
        // Marked even without a server, so that Start can publish the map later.
        m_read[view] = true;
        if (m_pServer)
            Publish(view);
    });
    connect(view, &CKastrelView::DeviceResultTaken, this,
            [this, view](const CDeviceItem &device, uint32_t responseTimeMs) {
                if (CMapPublisher *publisher = PublisherOf(view))
                    publisher->DeviceResult(device, responseTimeMs);
            });
    connect(view, &CKastrelView::HostRepainted, this, [this, view](const CDeviceItem &device) {
        if (CMapPublisher *publisher = PublisherOf(view))
            publisher->DeviceShown(device);
    });
    // The view's widgets are gone by then: the publisher only tells the board.
    connect(view, &QObject::destroyed, this, [this, view] {
        // Qt has cleared its QPointers when destroyed is emitted, so this view is found in m_views
        // by its null entry; the captured pointer serves as a map key and is not followed.
        m_read.erase(view);
        m_views.erase(std::remove_if(m_views.begin(), m_views.end(),
                                     [](const QPointer<CKastrelView> &v) { return v.isNull(); }),
                      m_views.end());
        const auto found = m_publishers.find(view);
        if (found == m_publishers.end())
            return;
        m_pBoard->RemoveMap(found->second->GetMapIndex());
        m_publishers.erase(found);
    });
}

void CDesktopStatusPage::Publish(CKastrelView *view)
{
    // The publisher is made on the first call and reused after that; without a document both paths
    // stay empty.
    auto found = m_publishers.find(view);
    if (found == m_publishers.end()) {
        CBoardMap names;
        names.strTitle = view->GetTitle().toStdString();
        if (const CKastrelDoc *document = view->GetDocument()) {
            names.strMapPath = document->GetMapPath();
            names.strDatabasePath = document->GetDatabasePath();
        }
        found = m_publishers
                    .emplace(view, std::make_unique<CMapPublisher>(
                                       *m_pBoard, view->GetCanvas()->Model(), *view->GetCanvas(),
                                       names))
                    .first;
    }
    found->second->Publish();
}
