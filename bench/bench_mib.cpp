// Reading MIB text: CMibTree (the browser's reader) against net-snmp's MIB reader on the
// standard modules, timed in the same run, and the time to open the MIB browser on mib.txt.
//
//   ./build/bench/bench_mib [mib-folder]      (default: the folder the tests read)
//
// net-snmp reads the folder itself (netsnmp_init_mib with MIBS=ALL and MIBDIRS on it, the
// descriptions kept, as ours keeps them). Ours reads the same modules concatenated into one
// file, the modules that define the roots first. The reader understands only the plain
// "name OBJECT IDENTIFIER ::= { parent number }" and OBJECT-TYPE shapes, so fewer of the
// definitions become nodes; both sides still read all of the text. Each figure is the median
// of KORRIMAT_BENCH_ROUNDS (default 31) rounds; the ratio line closes it.

#include "snmp/MibTree.h"
#include "snmp/MibViewer.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Modules the others build on, read first so that their roots are known.
const char *const kFirstModules[] = {"RFC1155-SMI.txt",    "SNMPv2-SMI.txt", "SNMPv2-TC.txt",
                                     "SNMPv2-CONF.txt",    "SNMPv2-MIB.txt", "RFC1213-MIB.txt",
                                     "IANAifType-MIB.txt", "IF-MIB.txt"};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<typename Fn>
double TimeMs(int rounds, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KORRIMAT_MIB_DIR);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("KORRIMAT_BENCH_ROUNDS") > 0
                                       ? qEnvironmentVariableIntValue("KORRIMAT_BENCH_ROUNDS")
                                       : 31);
    QStringList files = QDir(dir).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "bench_mib: no MIB modules in %s\n", qPrintable(dir));
        return 1;
    }
    for (int i = int(std::size(kFirstModules)) - 1; i >= 0; --i) {
        const QString first = QString::fromLatin1(kFirstModules[i]);
        if (files.removeOne(first))
            files.prepend(first);
    }

    QTemporaryDir work;
    const QString concatenated = work.filePath(QStringLiteral("all-mibs.txt"));
    QFile out(concatenated);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    qint64 bytes = 0;
    for (const QString &name : files) {
        QFile in(QDir(dir).filePath(name));
        if (in.open(QIODevice::ReadOnly))
            bytes += out.write(in.readAll() + '\n');
    }
    out.close();
    std::printf("MIB text: %d modules, %lld bytes, %d rounds\n", int(files.size()),
                static_cast<long long>(bytes), rounds);

    qputenv("MIBDIRS", dir.toLocal8Bit());
    qputenv("MIBS", "ALL");
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SAVE_MIB_DESCRS, 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    snmp_disable_log();

    // The two sides take turns, so that a busy moment of the machine falls on both.
    size_t nodes = 0;
    const QByteArray path = concatenated.toLocal8Bit();
    std::vector<double> oursTimes;
    std::vector<double> theirTimes;
    for (int i = 0; i < rounds; ++i) {
        oursTimes.push_back(TimeMs(1, [&] {
            CMibTree tree;
            tree.BuildTree(path.constData());
            nodes = tree.GetNodeCount();
        }));
        theirTimes.push_back(TimeMs(1, [] {
            netsnmp_init_mib();
            shutdown_mib();
        }));
    }
    const double ours = Median(oursTimes);
    const double theirs = Median(theirTimes);

    std::printf("read all modules, CMibTree (%zu nodes): %.2f ms\n", nodes, ours);
    std::printf("read all modules, net-snmp netsnmp_init_mib: %.2f ms\n", theirs);
    std::printf("ratio net-snmp / CMibTree: %.2fx\n", theirs / ours);

    // Opening the browser: the window, its tree from mib.txt, the start node listed.
    const std::string mibFile = std::string(KORRIMAT_BIN_DIR) + "/mib.txt";
    size_t browserNodes = 0;
    const double open = TimeMs(rounds, [&] {
        auto *viewer = new CMibViewer;
        viewer->m_pszCommunity = "public";
        viewer->m_strHost = "127.0.0.1";
        viewer->m_strMibFile = mibFile;
        viewer->Create(nullptr);
        viewer->show();
        QApplication::processEvents();
        browserNodes = viewer->GetNodeCount();
        delete viewer;
    });
    std::printf("open the MIB browser on mib.txt (%zu nodes): %.2f ms\n", browserNodes, open);
    return 0;
}
