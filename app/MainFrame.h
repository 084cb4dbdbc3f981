#pragma once

#include <QMainWindow>

// The program's main window. Lives on the user-interface thread.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget *parent = nullptr);
};
