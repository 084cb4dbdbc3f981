/*
 * Forwards window events to the map view held as the sub-window's widget: activation changes, the
 * question before closing and, the other way, title changes. No field keeps the view; GetView
 * casts the current widget each time, so handlers must cope with null.
 */
#include "map/ChildFrame.h"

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
    setWindowTitle(view->GetTitle());
    connect(view, &CKastrelView::TitleChanged, this, &QWidget::setWindowTitle);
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
