// Reading MIB text: CMibTree (the browser's reader) against net-snmp's MIB reader on the same
// input, timed in the same run, and the time to open the MIB browser on mib.txt.
//
//   ./build/bench/bench_mib [mib-folder]      (default: the folder the tests read)
//
// The standard modules of the folder are concatenated into one file, the modules that define
// the roots first, and both sides read that one file: ours with BuildTree, net-snmp with
// netsnmp_init_mib and MIBDIRS on a folder that holds only it (MIBS=ALL, the descriptions kept,
// as ours keeps them). Each side prints the nodes it built: ours understands only the plain
// "name OBJECT IDENTIFIER ::= { parent number }" and OBJECT-TYPE shapes, so fewer definitions
// become nodes, while both read all of the text. Without a folder of modules it refuses to run.
// Each figure is the median of KORRIMAT_BENCH_ROUNDS (default 31) rounds, alternated, with its
// range; the ratio line closes it.

#include "snmp/MibTree.h"
#include "snmp/MibViewer.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// Nodes of net-snmp's tree below (and with) this one.
size_t CountNodes(const tree *node)
{
    size_t count = 0;
    for (; node; node = node->next_peer)
        count += 1 + CountNodes(node->child_list);
    return count;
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
    // An empty name would be the current folder: never read whatever happens to be there.
    QStringList files;
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        files = QDir(dir).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    if (!files.contains(QLatin1String("SNMPv2-SMI.txt"))) {
        std::fprintf(stderr,
                     "bench_mib: no MIB corpus in \"%s\": give a folder of the standard MIB "
                     "modules (SNMPv2-SMI.txt among them) as the first argument\n",
                     qPrintable(dir));
        return 2;
    }
    for (int i = int(std::size(kFirstModules)) - 1; i >= 0; --i) {
        const QString first = QString::fromLatin1(kFirstModules[i]);
        if (files.removeOne(first))
            files.prepend(first);
    }

    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("corpus"));
    const QString corpus = work.filePath(QStringLiteral("corpus"));
    const QString concatenated = QDir(corpus).filePath(QStringLiteral("all-mibs.txt"));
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

    qputenv("MIBDIRS", corpus.toLocal8Bit());
    qputenv("MIBS", "ALL");
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SAVE_MIB_DESCRS, 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    snmp_disable_log();

    // What net-snmp builds from the file, outside the timing.
    netsnmp_init_mib();
    const size_t theirNodes = CountNodes(get_tree_head());
    shutdown_mib();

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
    std::vector<double> ratios;
    for (size_t i = 0; i < oursTimes.size(); ++i)
        ratios.push_back(theirTimes[i] / oursTimes[i]);
    const auto range = [](const std::vector<double> &v) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return std::make_pair(*low, *high);
    };

    std::printf("read the file, CMibTree::BuildTree, built %zu nodes: %.2f ms (%.2f-%.2f)\n", nodes,
                ours, range(oursTimes).first, range(oursTimes).second);
    std::printf("read the file, net-snmp netsnmp_init_mib, built %zu nodes: %.2f ms "
                "(%.2f-%.2f)\n",
                theirNodes, theirs, range(theirTimes).first, range(theirTimes).second);
    std::printf("ratio net-snmp / CMibTree: %.2fx (per round %.2f-%.2f)\n", theirs / ours,
                range(ratios).first, range(ratios).second);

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
