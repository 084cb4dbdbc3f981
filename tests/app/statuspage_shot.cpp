// Takes a picture of a status page in Debian's chromium for the screenshots in docs/
// (scripts/status-shots.sh): loads the page, waits until it has listed its devices and shows
// them live, and writes the PNG. Not a test.
//
//   statuspage_shot <url> <file.png> [width height]
#include "tests/app/DevToolsPage.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: statuspage_shot <url> <file.png> [width height]\n");
        return 2;
    }
    CDevToolsPage page;
    QString error;
    const bool shown =
        page.Start(&error) && page.Navigate(QString::fromLocal8Bit(argv[1]), &error) &&
        page.WaitFor(QStringLiteral("document.body.dataset.ready === '1' && "
                                    "document.getElementById('live').classList.contains('on')"),
                     15000, &error);
    if (!shown) {
        std::fprintf(stderr, "statuspage_shot: %s\n", qPrintable(error));
        return 1;
    }
    if (argc == 5)
        page.SetViewport(atoi(argv[3]), atoi(argv[4]));
    const QByteArray png = page.Screenshot();
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
        std::fprintf(stderr, "statuspage_shot: no picture written\n");
        return 1;
    }
    return 0;
}
