#pragma once

#include <QMdiSubWindow>

class CKastrelView;

// The sub-window of one map in the main frame's work area; its widget is the map's view.
// Asks the view before it closes, tells it when it is activated, and lets the view go
// before the window itself does, so the view can still read the window's placement.
class CChildFrame : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit CChildFrame(QWidget *parent = nullptr);
    ~CChildFrame() override;

    // Takes over the view.
    void SetView(CKastrelView *view);
    CKastrelView *GetView() const;

protected:
    void closeEvent(QCloseEvent *event) override;
};
