// A walk of the agent's ifTable (1.3.6.1.2.1.2.2) with CSnmpEng, against net-snmp's
// `snmpwalk -v1 -c public -On <agent> 1.3.6.1.2.1.2.2` on the same agent, timed in the same run.
//
// Running it:
//   sudo ./build/bench/bench_snmpwalk            (as root)
//   unshare -rn ./build/bench/bench_snmpwalk     (without root)
// Without KORRIMAT_BENCH_SNMPD the program moves itself into a network namespace of its own
// (loopback, plus a veth pair and an ifb device where the kernel offers them, so the table has
// a few rows), starts snmpd there on 127.0.0.1:161 with tests/peers/snmpd.conf, and stops it at
// the end. Nothing leaves the machine.
//   KORRIMAT_BENCH_SNMPD=127.0.0.1 ./build/bench/bench_snmpwalk
// uses an agent that already runs at that address (community "public").
// KORRIMAT_BENCH_ROUNDS (default 20) sets how many walks each side makes.

#include "snmp/SnmpEng.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char IF_TABLE[] = "1.3.6.1.2.1.2.2";
constexpr unsigned long TIMEOUT_MS = 2000;
constexpr int MAX_WALK = 100000;

bool BringUpLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

// snmpd in the foreground, so that it ends with the process object.
bool StartAgent(QProcess &snmpd, const std::string &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SNMP_PERSISTENT_DIR", QString::fromStdString(dir));
    env.insert("MIBS", "");
    snmpd.setProcessEnvironment(env);
    snmpd.setStandardOutputFile(QProcess::nullDevice());
    snmpd.setProgram("/usr/sbin/snmpd");
    snmpd.setArguments({"-f", "-C", "-c", KORRIMAT_SNMPD_CONF, "-I", "-smux", "-Lf",
                        QString::fromStdString(dir + "/snmpd.log"), "udp:127.0.0.1:161"});
    snmpd.start();
    return snmpd.waitForStarted();
}

void StopAgent(QProcess &snmpd)
{
    if (snmpd.state() == QProcess::NotRunning)
        return;
    snmpd.terminate();
    if (!snmpd.waitForFinished(10000))
        snmpd.kill();
    snmpd.waitForFinished();
}

bool AgentAnswers(const std::string &agent)
{
    CSnmpEng eng;
    if (!eng.Init(agent.c_str(), "public", 200))
        return false;
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    return eng.GetObject(oid, result, &type) == 1;
}

// The identifiers of the table, walked with get-next as the MIB browser does.
QList<QByteArray> WalkWithEngine(CSnmpEng &eng)
{
    QList<QByteArray> oids;
    const QByteArray prefix = QByteArray(IF_TABLE) + '.';
    char oid[SNMP_OID_TEXT_SIZE];
    std::strcpy(oid, IF_TABLE);
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    for (int i = 0; i < MAX_WALK; ++i) {
        if (!eng.GetNextObject(oid, result, &type) || !QByteArray(oid).startsWith(prefix))
            break;
        oids.append(QByteArray(oid));
    }
    return oids;
}

// The identifiers snmpwalk prints, without their leading dot; empty when it failed.
QList<QByteArray> WalkWithSnmpwalk(const std::string &agent)
{
    QProcess walk;
    walk.setProgram("snmpwalk");
    walk.setArguments({"-v1", "-c", "public", "-On", QString::fromStdString(agent), IF_TABLE});
    walk.start();
    if (!walk.waitForFinished(60000) || walk.exitStatus() != QProcess::NormalExit ||
        walk.exitCode() != 0)
        return {};
    QList<QByteArray> oids;
    for (const QByteArray &line : walk.readAllStandardOutput().split('\n')) {
        const int end = line.indexOf(" = ");
        if (line.startsWith('.') && end > 1)
            oids.append(line.mid(1, end - 1));
    }
    return oids;
}

} // namespace

int main(int argc, char **argv)
{
    std::string agent;
    if (const char *env = std::getenv("KORRIMAT_BENCH_SNMPD"); env && *env)
        agent = env;
    int rounds = 20;
    if (const char *env = std::getenv("KORRIMAT_BENCH_ROUNDS"); env && std::atoi(env) > 0)
        rounds = std::atoi(env);

    QCoreApplication app(argc, argv);
    QProcess snmpd;
    std::string dir;
    if (agent.empty()) {
        if (::unshare(CLONE_NEWNET) != 0) {
            std::fprintf(stderr,
                         "bench_snmpwalk: cannot make a network namespace (%s); run it as root, "
                         "under unshare -rn, or set KORRIMAT_BENCH_SNMPD\n",
                         std::strerror(errno));
            return 2;
        }
        if (!BringUpLoopback()) {
            std::fprintf(stderr, "bench_snmpwalk: cannot bring up loopback\n");
            return 2;
        }
        // A veth pair and an ifb device give the table a few rows beside loopback.
        const QList<QStringList> links = {
            {"link", "add", "kbench0", "type", "veth", "peer", "name", "kbench1"},
            {"link", "add", "kbench2", "type", "ifb"}};
        for (const QStringList &args : links) {
            QProcess ip;
            ip.setStandardOutputFile(QProcess::nullDevice());
            ip.setStandardErrorFile(QProcess::nullDevice());
            ip.start("ip", args);
            ip.waitForFinished();
        }
        char tmpl[] = "/tmp/bench-snmpwalk.XXXXXX";
        if (!::mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = tmpl;
        agent = "127.0.0.1";
        bool up = false;
        if (StartAgent(snmpd, dir)) {
            for (int i = 0; i < 100 && !up && snmpd.state() == QProcess::Running; ++i) {
                up = AgentAnswers(agent);
                if (!up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (!up) {
            std::fprintf(stderr, "bench_snmpwalk: snmpd did not come up\n");
            StopAgent(snmpd);
            std::filesystem::remove_all(dir);
            return 2;
        }
    } else if (!AgentAnswers(agent)) {
        std::fprintf(stderr, "bench_snmpwalk: no agent answers at %s\n", agent.c_str());
        return 2;
    }

    CSnmpEng eng;
    eng.Init(agent.c_str(), "public", TIMEOUT_MS);

    // One walk each first, to compare what both see and to warm the agent's caches.
    const QList<QByteArray> ours = WalkWithEngine(eng);
    const QList<QByteArray> theirs = WalkWithSnmpwalk(agent);
    int status = 0;
    if (ours.isEmpty() || ours != theirs) {
        std::fprintf(stderr, "bench_snmpwalk: the walks differ: CSnmpEng %d objects, snmpwalk %d\n",
                     int(ours.size()), int(theirs.size()));
        status = 1;
    }

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        WalkWithEngine(eng);
    const double engineMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    timer.restart();
    for (int i = 0; i < rounds; ++i)
        WalkWithSnmpwalk(agent);
    const double snmpwalkMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    std::printf("ifTable of %s: %d objects, %d walks each\n", agent.c_str(), int(ours.size()),
                rounds);
    std::printf("CSnmpEng walk: %9.3f ms per walk, %7.1f us per object\n", engineMs,
                ours.isEmpty() ? 0.0 : engineMs * 1000 / ours.size());
    std::printf("snmpwalk:      %9.3f ms per walk (process start included)\n", snmpwalkMs);
    std::printf("ratio snmpwalk / CSnmpEng: %.2f\n", engineMs > 0 ? snmpwalkMs / engineMs : 0.0);

    StopAgent(snmpd);
    if (!dir.empty())
        std::filesystem::remove_all(dir);
    return status;
}
