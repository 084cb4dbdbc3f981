#include "map/ChildFrame.h"

#include "history/KastrelDoc.h"
#include "map/KastrelView.h"

#include <QCloseEvent>

CChildFrame::CChildFrame(QWidget *parent)
    : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates, Qt::WindowStates state) {
                if (CKastrelView *view = GetView())
                    view->OnActivateView(state.testFlag(Qt::WindowActive));
            });
}

CChildFrame::~CChildFrame()
{
    // The view writes the map on its way out and takes the placement from this window.
    if (CKastrelView *view = GetView()) {
        if (view->IsActive())
            view->OnActivateView(false);
        // Deleted here rather than as a child by the base destructor, while this object is still a
        // complete CChildFrame.
        delete view;
    }
}

void CChildFrame::SetView(CKastrelView *view)
{
    setWidget(view);
    // A map another process holds says so in its title, whatever it is named.
    const auto frameTitle = [view](const QString &title) {
        const CKastrelDoc *document = view->GetDocument();
        return document && document->IsReadOnly() ? title + QStringLiteral(" (read-only)") : title;
    };
    setWindowTitle(frameTitle(view->GetTitle()));
    connect(view, &CKastrelView::TitleChanged, this,
            [this, frameTitle](const QString &title) { setWindowTitle(frameTitle(title)); });
}

CKastrelView *CChildFrame::GetView() const
{
    return qobject_cast<CKastrelView *>(widget());
}

void CChildFrame::closeEvent(QCloseEvent *event)
{
    CKastrelView *view = GetView();
    if (view && !view->CanClose()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}
