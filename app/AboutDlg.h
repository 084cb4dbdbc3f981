#pragma once

#include <QDialog>

// The "About Veltrax" box: product line, the systems it runs on, contact texts and a button
// that opens the product's web page in the default browser.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *PRODUCT_LINE = "Veltrax Network Monitoring System, Version: 1.0";
    static constexpr const char *RUNS_ON_LINE = "Run on Linux";
    static constexpr const char *WEB_PAGE = "https://korrimat.example/kastrel";
    static constexpr const char *CONTACT_LINE = "Korrimat, support@korrimat.example";

    explicit CAboutDlg(QWidget *parent = nullptr);
};
