#include "MainFrame.h"

#include <QMdiArea>

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Veltrax"));
    setCentralWidget(new QMdiArea(this));
    resize(800, 600);
}
