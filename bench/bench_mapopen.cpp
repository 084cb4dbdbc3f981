// Opening a large map in the program itself: the application and its main frame are started as
// at start-up (no map, no speech), then the map file is opened as File Open does it (document,
// history database, view, sub-window) and the time runs until the map's canvas has finished its
// first paint. Prints the median over the passes with its range, objects per second (every
// object counted, group members too) against the aim of 1 M objects/s, and the heap the open
// map holds, per object and per host.
//
//   bench_mapopen [objects] [passes]      (default 100000 objects in all, 5 passes)

#include "app/KastrelApp.h"
#include "app/MainFrame.h"
#include "bench/MapBenchData.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "map/MapFile.h"
#include "platform/Settings.h"
#include "platform/SpeechEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace MapBench;
using namespace BenchMemory;

constexpr double AIM_OBJECTS_PER_SECOND = 1e6;

// Sees the canvas's paint events go by; the paint is done when the event has been handled.
class CPaintWatch : public QObject
{
public:
    bool bPainted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            bPainted = true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The settings stay in the bench's own folder.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    CKastrelApp app(argc, argv);
    const int target = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // The program folder is this program's: it needs the history template beside it.
    const QString programData =
        QString::fromStdString(CKastrelApp::GetProgramDirectory()) + QStringLiteral("data");
    QDir().mkpath(programData);
    QFile::remove(programData + QStringLiteral("/Sklarin.mdb"));
    if (!QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                     programData + QStringLiteral("/Sklarin.mdb"))) {
        std::fprintf(stderr, "bench_mapopen: cannot copy %s\n", HISTORY_TEMPLATE_PATH);
        return 2;
    }

    // The map, written once.
    int all = 0, hosts = 0;
    const QString path = dir.filePath(QStringLiteral("big.ksm"));
    {
        CMapModel model;
        int hostNumber = 1;
        for (int i = 0; all < target; ++i) {
            CMapObject *object = NewObject(i, hostNumber);
            all += CountAll({object});
            model.AppendObject(object);
        }
        hosts = hostNumber - 1;
        model.SetNextDeviceId(hostNumber);
        CFramePlacement placement{
            {MAP_PLACEMENT_LENGTH, 0, SW_SHOWNORMAL, 0, 0, 0, 0, 10, 10, 810, 610}};
        std::string error;
        if (!SaveMapFile(path.toStdString(), model, placement, &error)) {
            std::fprintf(stderr, "bench_mapopen: %s\n", error.c_str());
            return 2;
        }
    }
    std::printf("map: %d objects in all, %d hosts, %lld bytes; %d passes\n", all, hosts,
                static_cast<long long>(QFileInfo(path).size()), passes);

    Platform::CSettings::SetSetting(Platform::CSettings::PollOpt, 1); // no map at start-up
    app.m_fnCreateSpeechEngine = [] { return std::unique_ptr<Platform::ISpeechEngine>(); };
    if (!app.InitInstance({})) {
        std::fprintf(stderr, "bench_mapopen: the program did not start\n");
        return 2;
    }
    QApplication::processEvents();

    std::vector<double> times;
    double heapBytes = 0;
    int shown = 0;
    for (int pass = 0; pass < passes; ++pass) {
        CPaintWatch watch;
        const size_t heapBefore = HeapInUse();
        QElapsedTimer timer;
        timer.start();
        if (!app.OpenMapDocument(path)) {
            std::fprintf(stderr, "bench_mapopen: the map did not open\n");
            return 2;
        }
        CKastrelView *view = app.GetActiveView();
        CMapCanvas *canvas = view ? view->GetCanvas() : nullptr;
        if (!canvas) {
            std::fprintf(stderr, "bench_mapopen: no map view\n");
            return 2;
        }
        canvas->installEventFilter(&watch);
        while (!watch.bPainted && timer.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        heapBytes = double(HeapInUse() - std::min(HeapInUse(), heapBefore));
        shown = CountAll(canvas->Objects());
        canvas->removeEventFilter(&watch);
        app.GetMainFrame()->GetMdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        // The closed window's document (and the map's lock) goes with its deferred delete,
        // which the running program's event loop does at once and processEvents never does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double rate = all / (median / 1000.0);
    std::printf("open to first full paint: median %.1f ms (%.1f-%.1f), %.0f objects/s, "
                "%d objects shown\n",
                median, sorted.front(), sorted.back(), rate, shown);
    std::printf("ratio to 1 M objects/s: %.2f (aim 1: %s)\n", rate / AIM_OBJECTS_PER_SECOND,
                rate >= AIM_OBJECTS_PER_SECOND ? "met" : "missed");
    std::printf("heap held by the open map: %.1f MB, %.0f bytes an object, %.0f bytes a host\n",
                heapBytes / 1e6, heapBytes / all, heapBytes / std::max(hosts, 1));
    const double touchMs = TouchFreshMemoryMs(size_t(heapBytes));
    // As much of it as the allocator had no free memory for is a first touch.
    std::printf("floor: taking that much fresh memory into use takes %.1f ms here (%.2f us a "
                "page)\n",
                touchMs,
                touchMs * 1000.0 / std::max(1.0, heapBytes / double(sysconf(_SC_PAGESIZE))));
    app.ExitInstance();
    return shown == all ? 0 : 1;
}
