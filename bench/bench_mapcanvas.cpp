// Painting a large map: 2,000 top-level objects (hosts, lines and groups holding more hosts
// and lines) drawn into a 1600 x 1200 image, then the zoom 1 -> 8 -> 1 with a repaint after
// every step, and the repaints of a window onto the map and of one host square. Every host is
// labelled with its name. Prints the median milliseconds per frame and frames per second; each
// figure ends with its ratio to the 16 ms of a frame at 60 frames a second (below 1 is within).
//
//   bench_mapcanvas [frames]      (default 100 repaints per figure)

#include "map/MapCanvas.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "monitor/DeviceItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int IMAGE_WIDTH = 1600;
constexpr int IMAGE_HEIGHT = 1200;
constexpr int TOP_LEVEL_HOSTS = 1000;
constexpr int TOP_LEVEL_LINES = 700;
constexpr int GROUPS = 300;
constexpr int GROUP_HOSTS = 3;

constexpr uint32_t COLOURS[] = {STATUS_GREY, STATUS_GREEN, STATUS_YELLOW, STATUS_PURPLE,
                                STATUS_RED};

CMapHost *NewHost(int n, int x, int y)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = "host" + std::to_string(n);
    device->m_nType = n % DEVICE_TYPE_COUNT;
    device->m_crStatus = COLOURS[n % 5];
    auto *host = new CMapHost;
    host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
    host->SetDevice(device);
    return host;
}

CMapLine *NewLine(int x1, int y1, int x2, int y2, int width)
{
    auto *line = new CMapLine;
    line->SetRect(CoordRect(x1, y1, x2, y2));
    line->m_nWidth = width;
    return line;
}

void FillMap(CMapCanvas &canvas)
{
    std::srand(7);
    const auto rnd = [](int limit) { return std::rand() % limit; };
    int n = 0;
    // Hosts on a grid over the image, 40 by 25.
    for (int i = 0; i < TOP_LEVEL_HOSTS; ++i)
        canvas.AppendObject(NewHost(n++, 10 + (i % 40) * 39, 10 + (i / 40) * 47));
    // Lines as a map has them: most link neighbouring hosts, one in ten is a longer trunk.
    for (int i = 0; i < TOP_LEVEL_LINES; ++i) {
        const int from = rnd(TOP_LEVEL_HOSTS);
        const int x = 26 + (from % 40) * 39, y = 26 + (from / 40) * 47;
        const int reach = i % 10 == 0 ? 400 : 100;
        canvas.AppendObject(NewLine(x, y, std::clamp(x + rnd(2 * reach) - reach, 0, IMAGE_WIDTH),
                                    std::clamp(y + rnd(2 * reach) - reach, 0, IMAGE_HEIGHT),
                                    1 + i % 4));
    }
    for (int i = 0; i < GROUPS; ++i) {
        const int x = rnd(IMAGE_WIDTH - 200), y = rnd(IMAGE_HEIGHT - 100);
        auto *group = new CMapGroup;
        group->SetRect(CoordRect(x, y, x + 180, y + 80));
        for (int h = 0; h < GROUP_HOSTS; ++h) {
            group->AddChild(NewHost(n++, x + 10 + h * 60, y + 20));
            if (h > 0)
                group->AddChild(NewLine(x + h * 60 - 18, y + 36, x + 10 + h * 60, y + 36, 2));
        }
        group->SetGrouped(1);
        canvas.AppendObject(group);
    }
}

// The median of the frames' times, in ms.
double PaintFrames(CMapCanvas &canvas, QImage &image, int frames, QRect clip = QRect())
{
    if (clip.isNull())
        clip = image.rect();
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        painter.setClipRect(clip);
        canvas.PaintMap(&painter, clip);
        painter.end();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The frame time a repaint is held to: 60 frames a second.
constexpr double AIM_MS = 16.0;

void Report(const char *what, double msPerFrame)
{
    std::printf("%s\n  median %8.2f ms/frame %8.1f frames/s\n  ratio to the 16 ms frame: %.2f\n",
                what, msPerFrame, 1000.0 / msPerFrame, msPerFrame / AIM_MS);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

    CMapCanvas canvas;
    canvas.SetClientSize(QSize(IMAGE_WIDTH, IMAGE_HEIGHT));
    FillMap(canvas);
    std::printf("map: %d top-level objects (%d hosts in all), image %dx%d, %d frames a figure\n",
                canvas.GetObjectCount(), canvas.GetHostCount(), IMAGE_WIDTH, IMAGE_HEIGHT, frames);

    QImage image(IMAGE_WIDTH, IMAGE_HEIGHT, QImage::Format_RGB32);
    PaintFrames(canvas, image, 3); // warm-up: images, fonts, glyph caches
    Report("full repaint at zoom 1", PaintFrames(canvas, image, frames));
    // What a window smaller than the map repaints, and the square of one polled host.
    Report("  an 800 x 600 window of it",
           PaintFrames(canvas, image, frames, QRect(0, 0, 800, 600)));
    Report("  one host square", PaintFrames(canvas, image, frames, QRect(400, 400, 32, 32)));

    for (int zoom : {2, 4, 8}) {
        canvas.SetZoom(zoom);
        PaintFrames(canvas, image, 2);
        const std::string label = "full repaint at zoom " + std::to_string(zoom);
        Report(label.c_str(), PaintFrames(canvas, image, frames));
    }
    canvas.SetZoom(1);

    // The zoom steps 1 -> 2 -> 4 -> 8 -> 4 -> 2 -> 1, each followed by a repaint.
    const int steps[] = {2, 4, 8, 4, 2, 1};
    const int rounds = std::max(1, frames / 6);
    QElapsedTimer timer;
    qint64 zoomNs = 0;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (int zoom : steps) {
            QElapsedTimer step;
            step.start();
            canvas.SetZoom(zoom);
            zoomNs += step.nsecsElapsed();
            QPainter painter(&image);
            canvas.PaintMap(&painter, image.rect());
        }
    }
    const double total = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const int stepCount = rounds * 6;
    std::printf("zoom 1 -> 8 -> 1, step and repaint (mean)\n  %8.2f ms/step, of which the zoom "
                "step alone %.2f ms\n  ratio to the 16 ms frame: %.2f\n",
                total / stepCount, static_cast<double>(zoomNs) / 1e6 / stepCount,
                total / stepCount / AIM_MS);
    return 0;
}
