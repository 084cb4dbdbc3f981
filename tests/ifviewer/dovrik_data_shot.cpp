// Loads the interfaces of the agent on 127.0.0.1 in version 2c and saves the data dialog of
// the first one (its 64-bit counters at the end) into the folder given on the command line.
// Not a test: scripts/dovrik-shots.sh runs it under Xvfb beside its agent.
#include "ifviewer/InterfaceDataDlg.h"
#include "ifviewer/InterfaceTable.h"
#include "snmp/SnmpEng.h"

#include <QApplication>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    CSnmpEng session;
    if (!session.Init("127.0.0.1", "public", 1000))
        return 1;
    CSnmpSecurity security;
    security.m_nVersion = 1; // 2c
    session.SetSecurity(security);
    std::vector<CInterfaceItem> items;
    if (CInterfaceTable::LoadTable(session, items) <= 0 || items.empty() || !items[0].m_bExtended) {
        std::fprintf(stderr, "dovrik_data_shot: the agent gave no ifXTable columns\n");
        return 1;
    }
    CInterfaceDataDlg dialog(items.back());
    dialog.resize(420, 640);
    dialog.show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    dialog.grab().save(out + "/dovrik-data-v2c.png");
    std::printf("dovrik_data_shot: %s/dovrik-data-v2c.png\n", qPrintable(out));
    return 0;
}
