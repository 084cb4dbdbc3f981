// A walk of the agent's mib-2 (1.3.6.1.2.1, thousands of objects) with CSnmpEng, against
// net-snmp's `snmpwalk -v1 -c public -On <agent> 1.3.6.1.2.1` on the same agent: the whole
// process's CPU time (user + system) of each, alternated walk by walk. Ours runs as a child
// process of its own (this program again, with --walk), so both sides pay for starting a
// process; the start-up of each, a walk of one object, is printed on its own line.
//
// Running it:
//   sudo ./build/bench/bench_snmpwalk            (as root)
//   unshare -rn ./build/bench/bench_snmpwalk     (without root)
// Without KORRIMAT_BENCH_SNMPD the program moves itself into a network namespace of its own
// (loopback, plus a veth pair and an ifb device where the kernel offers them), starts snmpd
// there on 127.0.0.1:161 with tests/peers/snmpd.conf, and stops it at the end. Nothing leaves
// the machine.
//   KORRIMAT_BENCH_SNMPD=127.0.0.1 ./build/bench/bench_snmpwalk
// uses an agent that already runs at that address (community "public").
// KORRIMAT_BENCH_ROUNDS (default 5) sets how many walks each side makes.
//
//   ./build/bench/bench_snmpwalk bulk   (as root, or under unshare -rn)
// measures bulk walks instead: `varnoth bulkwalk` against `snmpbulkwalk` with the same options
// (10 repetitions each), in version 2c and in version 3 authPriv (SHA, AES), over a mib-2 of
// about 30,000 objects (250 more ifb devices in the namespace), whole-process CPU, start-up
// apart. The agent gets the tests' v3 users from a configuration file of its own.

#include "snmp/SnmpEng.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr char MIB_2[] = "1.3.6.1.2.1";
// One object: what starting a walk costs.
constexpr char SYS_DESCR[] = "1.3.6.1.2.1.1.1";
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

// The v3 user of the bulk walks, made at the agent's start.
constexpr char V3_USERS[] =
    "createUser kt-sha-aes SHA \"kt-auth-sha1-pass\" AES \"kt-priv-sha1-pass\"\n"
    "rouser kt-sha-aes priv\n";
// ifb devices the bulk walks add, for a mib-2 of about 30,000 objects.
constexpr int BULK_EXTRA_LINKS = 250;

// snmpd in the foreground, so that it ends with the process object.
bool StartAgent(QProcess &snmpd, const std::string &dir)
{
    const std::string users = dir + "/users.conf";
    if (FILE *f = std::fopen(users.c_str(), "w")) {
        std::fputs(V3_USERS, f);
        std::fclose(f);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SNMP_PERSISTENT_DIR", QString::fromStdString(dir));
    env.insert("MIBS", "");
    snmpd.setProcessEnvironment(env);
    snmpd.setStandardOutputFile(QProcess::nullDevice());
    snmpd.setProgram("/usr/sbin/snmpd");
    snmpd.setArguments(
        {"-f", "-C", "-c", QString(KORRIMAT_SNMPD_CONF ",") + QString::fromStdString(users), "-I",
         "-smux", "-Lf", QString::fromStdString(dir + "/snmpd.log"), "udp:127.0.0.1:161"});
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

// The identifiers of the subtree, walked with get-next as the MIB browser does.
QList<QByteArray> WalkWithEngine(CSnmpEng &eng, const char *subtree)
{
    QList<QByteArray> oids;
    const QByteArray prefix = QByteArray(subtree) + '.';
    char oid[SNMP_OID_TEXT_SIZE];
    std::strcpy(oid, subtree);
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
QList<QByteArray> WalkWithSnmpwalk(const std::string &agent, const char *subtree)
{
    QProcess walk;
    walk.setProgram("snmpwalk");
    walk.setArguments({"-v1", "-c", "public", "-On", QString::fromStdString(agent), subtree});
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

// Runs a program with its output thrown away; its CPU seconds (user + system), -1 when it
// failed.
double ChildCpuSeconds(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The child: one walk of the subtree, its identifiers on stdout as snmpwalk -On prints them.
int WalkChild(const char *agent, const char *subtree)
{
    CSnmpEng eng;
    if (!eng.Init(agent, "public", TIMEOUT_MS))
        return 2;
    const QList<QByteArray> oids = WalkWithEngine(eng, subtree);
    for (const QByteArray &oid : oids)
        std::printf(".%s\n", oid.constData());
    return oids.isEmpty() ? 1 : 0;
}

} // namespace

// Bulk walks: varnoth against snmpbulkwalk, each with the same options.
int BulkWalks(const std::string &agent, int rounds)
{
    const std::string varnoth = KORRIMAT_BIN_DIR "/varnoth";
    const std::vector<std::string> v2c = {"-v", "2c", "-c", "public", "-On"};
    const std::vector<std::string> v3 = {"-v", "3",
                                         "-l", "authPriv",
                                         "-u", "kt-sha-aes",
                                         "-a", "SHA",
                                         "-A", "kt-auth-sha1-pass",
                                         "-x", "AES",
                                         "-X", "kt-priv-sha1-pass",
                                         "-On"};
    auto command = [&](const std::string &program, const std::vector<std::string> &options,
                       const char *subtree) {
        std::vector<std::string> args = {program};
        if (program == varnoth)
            args.push_back("bulkwalk");
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(agent);
        args.push_back(subtree);
        return args;
    };
    auto lines = [&](const std::vector<std::string> &args) {
        QStringList arguments;
        for (size_t i = 1; i < args.size(); ++i)
            arguments << QString::fromStdString(args[i]);
        QProcess walk;
        walk.start(QString::fromStdString(args[0]), arguments);
        walk.waitForFinished(120000);
        QList<QByteArray> oids;
        for (const QByteArray &line : walk.readAllStandardOutput().split('\n'))
            if (const int end = line.indexOf(" = "); line.startsWith('.') && end > 1)
                oids.append(line.left(end));
        return oids;
    };
    int status = 0;
    for (const auto &[name, options] :
         {std::pair{"v2c", v2c}, std::pair{"v3 authPriv SHA/AES", v3}}) {
        const QList<QByteArray> ours = lines(command(varnoth, options, MIB_2));
        const QList<QByteArray> theirs = lines(command("snmpbulkwalk", options, MIB_2));
        if (ours.isEmpty() || ours != theirs) {
            std::fprintf(stderr,
                         "bench_snmpwalk: %s bulk walks differ: varnoth %d objects, "
                         "snmpbulkwalk %d\n",
                         name, int(ours.size()), int(theirs.size()));
            status = 1;
        }
        std::vector<double> oursCpu, theirCpu, oursStart, theirStart;
        for (int i = 0; i < rounds; ++i) {
            oursCpu.push_back(ChildCpuSeconds(command(varnoth, options, MIB_2)));
            theirCpu.push_back(ChildCpuSeconds(command("snmpbulkwalk", options, MIB_2)));
            oursStart.push_back(ChildCpuSeconds(command(varnoth, options, SYS_DESCR)));
            theirStart.push_back(ChildCpuSeconds(command("snmpbulkwalk", options, SYS_DESCR)));
        }
        for (const std::vector<double> *run : {&oursCpu, &theirCpu, &oursStart, &theirStart})
            if (*std::min_element(run->begin(), run->end()) < 0) {
                std::fprintf(stderr, "bench_snmpwalk: a %s bulk walk failed\n", name);
                status = 1;
            }
        std::printf("bulk walk %s of mib-2 of %s: %d objects, 10 repetitions, %d walks each, "
                    "alternated; CPU time (user + system) of the whole process, median\n",
                    name, agent.c_str(), int(ours.size()), rounds);
        std::printf("  varnoth bulkwalk:        %8.1f ms per walk, %6.2f us per object\n",
                    Median(oursCpu) * 1e3,
                    Median(oursCpu) * 1e6 / std::max<qsizetype>(1, ours.size()));
        std::printf("  snmpbulkwalk:            %8.1f ms per walk, %6.2f us per object\n",
                    Median(theirCpu) * 1e3,
                    Median(theirCpu) * 1e6 / std::max<qsizetype>(1, ours.size()));
        std::printf("  start-up (a walk of one object): varnoth %.1f ms, snmpbulkwalk %.1f ms\n",
                    Median(oursStart) * 1e3, Median(theirStart) * 1e3);
        std::printf("  ratio varnoth / snmpbulkwalk (CPU, below 1 when ours costs less): %.2f\n",
                    Median(theirCpu) > 0 ? Median(oursCpu) / Median(theirCpu) : 0.0);
    }
    return status;
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--walk") == 0)
        return WalkChild(argv[2], argv[3]);
    const bool bulk = argc == 2 && std::strcmp(argv[1], "bulk") == 0;
    // net-snmp's tools read no MIB modules, as the tests run them.
    ::setenv("MIBS", "", 1);

    std::string agent;
    if (const char *env = std::getenv("KORRIMAT_BENCH_SNMPD"); env && *env)
        agent = env;
    int rounds = 5;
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
        QList<QStringList> links = {
            {"link", "add", "kbench0", "type", "veth", "peer", "name", "kbench1"},
            {"link", "add", "kbench2", "type", "ifb"}};
        for (int i = 0; bulk && i < BULK_EXTRA_LINKS; ++i)
            links.append({"link", "add", QString("kbulk%1").arg(i), "type", "ifb"});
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

    if (bulk) {
        const int bulkStatus = BulkWalks(agent, rounds);
        StopAgent(snmpd);
        if (!dir.empty())
            std::filesystem::remove_all(dir);
        return bulkStatus;
    }

    CSnmpEng eng;
    eng.Init(agent.c_str(), "public", TIMEOUT_MS);

    // One walk each first, to compare what both see and to warm the agent's caches.
    const QList<QByteArray> ours = WalkWithEngine(eng, MIB_2);
    const QList<QByteArray> theirs = WalkWithSnmpwalk(agent, MIB_2);
    int status = 0;
    if (ours.isEmpty() || ours != theirs) {
        std::fprintf(stderr, "bench_snmpwalk: the walks differ: CSnmpEng %d objects, snmpwalk %d\n",
                     int(ours.size()), int(theirs.size()));
        status = 1;
    }

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const auto oursWalk = [&](const char *subtree) {
        return ChildCpuSeconds({self, "--walk", agent, subtree});
    };
    const auto theirWalk = [&](const char *subtree) {
        return ChildCpuSeconds({"snmpwalk", "-v1", "-c", "public", "-On", agent, subtree});
    };
    std::vector<double> oursCpu, theirCpu, oursStart, theirStart;
    for (int i = 0; i < rounds; ++i) {
        oursCpu.push_back(oursWalk(MIB_2));
        theirCpu.push_back(theirWalk(MIB_2));
        oursStart.push_back(oursWalk(SYS_DESCR));
        theirStart.push_back(theirWalk(SYS_DESCR));
    }
    for (const std::vector<double> *run : {&oursCpu, &theirCpu, &oursStart, &theirStart})
        if (*std::min_element(run->begin(), run->end()) < 0) {
            std::fprintf(stderr, "bench_snmpwalk: a walk failed\n");
            status = 1;
        }

    std::printf("mib-2 of %s: %d objects, %d walks each, alternated; CPU time (user + system) "
                "of the whole process, median\n",
                agent.c_str(), int(ours.size()), rounds);
    std::printf("  CSnmpEng (own process):  %8.1f ms per walk, %6.2f us per object\n",
                Median(oursCpu) * 1e3, Median(oursCpu) * 1e6 / std::max<qsizetype>(1, ours.size()));
    std::printf("  snmpwalk -v1 -On:        %8.1f ms per walk, %6.2f us per object\n",
                Median(theirCpu) * 1e3,
                Median(theirCpu) * 1e6 / std::max<qsizetype>(1, ours.size()));
    std::printf("  start-up (a walk of one object): CSnmpEng %.1f ms, snmpwalk %.1f ms\n",
                Median(oursStart) * 1e3, Median(theirStart) * 1e3);
    std::printf("  ratio CSnmpEng / snmpwalk (CPU, below 1 when ours costs less): %.2f\n",
                Median(theirCpu) > 0 ? Median(oursCpu) / Median(theirCpu) : 0.0);

    StopAgent(snmpd);
    if (!dir.empty())
        std::filesystem::remove_all(dir);
    return status;
}
