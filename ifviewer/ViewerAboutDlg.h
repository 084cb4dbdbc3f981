#pragma once

#include <QDialog>

// About SNMP Interface: the program's name and version and the systems it runs on.
class CViewerAboutDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *PRODUCT_LINE = "SNMP Interface  Version 1.0";
    static constexpr const char *RUNS_ON_LINE = "For Linux desktops with X11 or Wayland";

    explicit CViewerAboutDlg(QWidget *parent = nullptr);
};
