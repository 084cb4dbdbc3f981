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

CDesktopStatusPage::CDesktopStatusPage(QObject *parent)
    : QObject(parent)
    , m_pBoard(std::make_unique<CStatusBoard>())
{}

CDesktopStatusPage::~CDesktopStatusPage()
{
    if (m_pServer)
        m_pServer->Stop();
    m_pServer.reset();
    m_publishers.clear();
}

bool CDesktopStatusPage::Start()
{
    const int port = CWebSettings::GetPort();
    if (port == 0)
        return false;
    CWebServerOptions options;
    options.strAddress = CWebSettings::GetAddress();
    options.nPort = port;
    std::string error;
    options.strToken = CWebToken::LoadOrCreate({}, &error);
    if (options.strToken.empty())
        qCWarning(lcApp, "no access token for the status page (%s): only loopback clients see it",
                  error.c_str());
    CMapPublisher::PublishImages(*m_pBoard);
    m_pServer = std::make_unique<CWebServer>(*m_pBoard, options);
    if (!m_pServer->Start(&error)) {
        qCWarning(lcApp, "no status page: %s", error.c_str());
        m_pServer.reset();
        return false;
    }
    return true;
}

int CDesktopStatusPage::GetPort() const
{
    return m_pServer ? m_pServer->GetPort() : 0;
}

void CDesktopStatusPage::Attach(CKastrelView *view)
{
    if (!m_pServer || !view)
        return;
    connect(view, &CKastrelView::MapDrawingChanged, this, [this, view] { Publish(view); });
    connect(view, &CKastrelView::DeviceResultTaken, this,
            [this, view](const CDeviceItem &device, uint32_t responseTimeMs) {
                const auto found = m_publishers.find(view);
                if (found != m_publishers.end())
                    found->second->DeviceResult(device, responseTimeMs);
            });
    connect(view, &CKastrelView::HostRepainted, this, [this, view](const CDeviceItem &device) {
        const auto found = m_publishers.find(view);
        if (found != m_publishers.end())
            found->second->DeviceShown(device);
    });
    // The view's widgets are gone by then: the publisher only tells the board.
    connect(view, &QObject::destroyed, this, [this, view] {
        const auto found = m_publishers.find(view);
        if (found == m_publishers.end())
            return;
        m_pBoard->RemoveMap(found->second->GetMapIndex());
        m_publishers.erase(found);
    });
}

void CDesktopStatusPage::Publish(CKastrelView *view)
{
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
