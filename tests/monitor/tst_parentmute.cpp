// The muting decisions for devices behind a down parent, driven by hand: changes, results and
// ticks go in, and what comes out (notices, log lines, checks, marks) is recorded.

#include "monitor/ParentMute.h"
#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QTest>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t COLLECT_MS = 10000;
constexpr uint32_t PARENT_CHECK_MS = 500;
constexpr int MAIL = 1;

class CRecordingSink : public IParentMuteSink
{
public:
    // What the map shows before any result came in.
    std::map<std::string, bool> shownDown;
    std::vector<std::string> notices;
    std::vector<std::string> log;
    std::vector<std::string> checks;
    std::set<std::string> marked;

    bool IsShownDown(const std::string &host) override
    {
        const auto it = shownDown.find(host);
        return it != shownDown.end() && it->second;
    }
    void DeliverNotice(const CDeviceNotice &, const std::string &text) override
    {
        notices.push_back(text);
    }
    void LogUnreachable(const std::string &line) override { log.push_back(line); }
    void CheckNow(const std::string &host) override { checks.push_back(host); }
    void MarkUnreachable(const std::string &host, bool unreachable) override
    {
        if (unreachable)
            marked.insert(host);
        else
            marked.erase(host);
    }
};

struct CRig
{
    CRecordingSink sink;
    CParentMute mute{&sink};
    uint32_t now = 1000;

    explicit CRig(const std::vector<CParentLink> &links)
    {
        mute.SetLinks(links);
        mute.SetWaits(COLLECT_MS, PARENT_CHECK_MS);
    }
    // A result that is a change raises its notice first, as the monitor does.
    void Result(const std::string &host, bool down, bool changed = true)
    {
        if (changed)
            mute.OnDeviceChange({host, down, host + (down ? " is down" : " is up"), MAIL}, now);
        mute.OnResult(host, down, now);
    }
};

std::vector<std::string> Strings(std::initializer_list<const char *> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

} // namespace

class tst_ParentMute : public QObject
{
    Q_OBJECT
private slots:
    void texts();
    void routerAndThreeDevices();
    void deviceFoundBeforeItsParent_data();
    void deviceFoundBeforeItsParent();
    void severalParents_data();
    void severalParents();
    void chainThroughMutedParent();
    void cycle_data();
    void cycle();
    void collectingEndsAfterOnePeriod();
    void stillDownAfterParentCameBack();
    void flushSendsHeldNotices();
};

void tst_ParentMute::texts()
{
    QCOMPARE(CParentMute::NoticeText("r is down since x", {}), std::string("r is down since x"));
    QCOMPARE(CParentMute::NoticeText("r is down since x", {"a"}),
             std::string("r is down since x; 1 device behind it is unreachable: a"));
    QCOMPARE(CParentMute::NoticeText("r is down since x", {"a", "b"}),
             std::string("r is down since x; 2 devices behind it are unreachable: a, b"));
    QCOMPARE(CParentMute::UnreachableLine("c", {"p"}), std::string("c is unreachable behind p"));
    QCOMPARE(CParentMute::UnreachableLine("c", {"p", "q"}),
             std::string("c is unreachable behind p, q"));
}

void tst_ParentMute::routerAndThreeDevices()
{
    CRig rig({{"p", "c1"}, {"p", "c2"}, {"p", "c3"}, {"p", "p"}});
    QVERIFY(rig.mute.ParentsOf("p").empty());
    rig.Result("p", true);
    // The router's notice waits for the devices behind it, which are checked at once.
    QVERIFY(rig.sink.notices.empty());
    QCOMPARE(rig.sink.checks, Strings({"c1", "c2", "c3"}));
    rig.Result("c2", true);
    rig.Result("c1", true);
    QVERIFY(rig.sink.notices.empty());
    rig.Result("c3", true);
    QCOMPARE(rig.sink.notices,
             Strings({"p is down; 3 devices behind it are unreachable: c2, c1, c3"}));
    QCOMPARE(rig.sink.log, Strings({"c2 is unreachable behind p", "c1 is unreachable behind p",
                                    "c3 is unreachable behind p"}));
    QCOMPARE(rig.sink.marked, std::set<std::string>({"c1", "c2", "c3"}));
    // Still down next round: nothing more.
    rig.Result("c1", true, false);
    rig.mute.OnTick(rig.now += COLLECT_MS);
    QCOMPARE(rig.sink.notices.size(), size_t(1));

    // Back: the router's Up, none for the devices whose Down was never told.
    rig.Result("p", false);
    for (const char *c : {"c1", "c2", "c3"})
        rig.Result(c, false);
    QCOMPARE(rig.sink.notices.back(), std::string("p is up"));
    QCOMPARE(rig.sink.notices.size(), size_t(2));
    QVERIFY(rig.sink.marked.empty());
}

void tst_ParentMute::deviceFoundBeforeItsParent_data()
{
    QTest::addColumn<int>("parentAnswer"); // 1 down, 0 up, -1 no answer in time
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("parent found down")
        << 1 << QStringList{"p is down; 1 device behind it is unreachable: c"};
    QTest::newRow("parent still up") << 0 << QStringList{"c is down"};
    QTest::newRow("parent check times out") << -1 << QStringList{"c is down"};
}

void tst_ParentMute::deviceFoundBeforeItsParent()
{
    QFETCH(int, parentAnswer);
    QFETCH(QStringList, expected);
    CRig rig(std::vector<CParentLink>{{"p", "c"}});
    rig.Result("c", true);
    // The parent shows up: it is checked next and the device's notice waits for it.
    QCOMPARE(rig.sink.checks, Strings({"p"}));
    QVERIFY(rig.sink.notices.empty());
    QVERIFY(rig.mute.IsHeld("c"));
    uint32_t deadline = 0;
    QVERIFY(rig.mute.NextDeadline(rig.now, deadline));
    QCOMPARE(deadline, rig.now + PARENT_CHECK_MS);
    if (parentAnswer >= 0) {
        rig.now += 100;
        rig.Result("p", parentAnswer == 1, parentAnswer == 1);
    } else {
        rig.mute.OnTick(rig.now + PARENT_CHECK_MS - 1);
        QVERIFY(rig.sink.notices.empty());
        rig.mute.OnTick(rig.now + PARENT_CHECK_MS);
    }
    QStringList notices;
    for (const std::string &n : rig.sink.notices)
        notices << QString::fromStdString(n);
    QCOMPARE(notices, expected);
    QCOMPARE(rig.mute.IsMuted("c"), parentAnswer == 1);
    QVERIFY(!rig.mute.NextDeadline(rig.now, deadline));
}

void tst_ParentMute::severalParents_data()
{
    QTest::addColumn<bool>("secondDown");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one of two down: the device tells") << false << QStringList{"c is down"};
    QTest::newRow("both down: muted") << true << QStringList{};
}

void tst_ParentMute::severalParents()
{
    QFETCH(bool, secondDown);
    QFETCH(QStringList, expected);
    CRig rig({{"p", "c"}, {"q", "c"}});
    // Both parents were down before, their notices long out.
    rig.sink.shownDown = {{"p", true}, {"q", secondDown}};
    rig.Result("c", true);
    if (!secondDown) {
        QCOMPARE(rig.sink.checks, Strings({"q"}));
        rig.Result("q", false, false);
    }
    QStringList notices;
    for (const std::string &n : rig.sink.notices)
        notices << QString::fromStdString(n);
    QCOMPARE(notices, expected);
    QCOMPARE(rig.mute.IsMuted("c"), secondDown);
    if (secondDown)
        QCOMPARE(rig.sink.log, Strings({"c is unreachable behind p, q"}));
}

void tst_ParentMute::chainThroughMutedParent()
{
    CRig rig({{"p", "q"}, {"q", "c"}});
    rig.Result("p", true);
    QCOMPARE(rig.sink.checks, Strings({"q"}));
    rig.Result("q", true);
    // The device behind q is awaited too, and checked at once.
    QCOMPARE(rig.sink.checks, Strings({"q", "c"}));
    QVERIFY(rig.sink.notices.empty());
    rig.Result("c", true);
    QCOMPARE(rig.sink.notices, Strings({"p is down; 2 devices behind it are unreachable: q, c"}));
    QCOMPARE(rig.sink.log, Strings({"q is unreachable behind p", "c is unreachable behind q"}));
}

void tst_ParentMute::cycle_data()
{
    QTest::addColumn<bool>("withCycle");
    QTest::newRow("a to b") << false;
    QTest::newRow("a to b and back") << true;
}

void tst_ParentMute::cycle()
{
    QFETCH(bool, withCycle);
    std::vector<CParentLink> links = {{"a", "b"}};
    if (withCycle)
        links.push_back({"b", "a"});
    CRig rig(links);
    rig.Result("a", true);
    // With the cycle a waits for b's check, without it a collects b: either way b is asked.
    QCOMPARE(rig.sink.checks, Strings({"b"}));
    rig.Result("b", true);
    QCOMPARE(rig.sink.notices, Strings({"a is down; 1 device behind it is unreachable: b"}));
    QVERIFY(rig.mute.IsMuted("b"));
    QVERIFY(!rig.mute.IsMuted("a"));
    rig.Result("a", false);
    rig.Result("b", false);
    QCOMPARE(rig.sink.notices.back(), std::string("a is up"));
    QCOMPARE(rig.sink.notices.size(), size_t(2));
}

void tst_ParentMute::collectingEndsAfterOnePeriod()
{
    CRig rig({{"p", "c1"}, {"p", "c2"}});
    rig.Result("p", true);
    rig.Result("c1", true);
    // c2 never answers: after one period the router's notice goes with what it has.
    rig.mute.OnTick(rig.now + COLLECT_MS - 1);
    QVERIFY(rig.sink.notices.empty());
    rig.mute.OnTick(rig.now + COLLECT_MS);
    QCOMPARE(rig.sink.notices, Strings({"p is down; 1 device behind it is unreachable: c1"}));
    // Found down later: muted and logged, no further notice.
    rig.Result("c2", true);
    QCOMPARE(rig.sink.notices.size(), size_t(1));
    QCOMPARE(rig.sink.log.back(), std::string("c2 is unreachable behind p"));

    // A period shorter than the checks asked for, one after another behind one under way:
    // the notice waits for them (three checks and the one under way, each up to its time-out).
    CRig quick({{"p", "c1"}, {"p", "c2"}, {"p", "c3"}});
    quick.mute.SetWaits(1000, PARENT_CHECK_MS);
    quick.Result("p", true);
    quick.now += 4 * PARENT_CHECK_MS - 1;
    quick.Result("c1", true);
    quick.Result("c2", true);
    quick.mute.OnTick(quick.now);
    QVERIFY(quick.sink.notices.empty());
    quick.mute.OnTick(quick.now + 1);
    QCOMPARE(quick.sink.notices, Strings({"p is down; 2 devices behind it are unreachable: c1, c2"}));
}

void tst_ParentMute::stillDownAfterParentCameBack()
{
    CRig rig(std::vector<CParentLink>{{"p", "c"}});
    rig.Result("p", true);
    rig.Result("c", true);
    rig.Result("p", false);
    // Its parent answers again but it does not: that fault is its own and is told.
    rig.Result("c", true, false);
    QCOMPARE(rig.sink.notices,
             Strings({"p is down; 1 device behind it is unreachable: c", "p is up", "c is down"}));
    QVERIFY(!rig.mute.IsMuted("c"));
    QVERIFY(rig.sink.marked.empty());
    rig.Result("c", false);
    QCOMPARE(rig.sink.notices.back(), std::string("c is up"));
}

void tst_ParentMute::flushSendsHeldNotices()
{
    CRig rig(std::vector<CParentLink>{{"p", "c"}});
    rig.Result("p", true);
    rig.mute.FlushAll();
    QCOMPARE(rig.sink.notices, Strings({"p is down"}));
    uint32_t deadline = 0;
    QVERIFY(!rig.mute.NextDeadline(rig.now, deadline));
}

int main(int argc, char **argv)
{
    return TestMain::Run<tst_ParentMute, QCoreApplication>(argc, argv);
}

#include "tst_parentmute.moc"
