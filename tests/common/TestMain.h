#pragma once

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The main() of a test program that needs more than QTEST_MAIN: the application type of its
// own choosing, the offscreen platform for widgets, settings kept apart from the user's.

namespace TestMain {

struct Options
{
    // Widgets are drawn offscreen unless QT_QPA_PLATFORM says otherwise.
    bool offscreen = true;
    // The settings (the file-backed registry under XDG_CONFIG_HOME) live in a folder of the
    // run's own, removed at the end.
    bool ownSettings = false;
};

// Builds App(argc, argv), lets setUp prepare it, then runs Test's slots.
template<typename Test, typename App, typename SetUp>
int Run(int argc, char **argv, const Options &options, SetUp &&setUp)
{
    if (options.offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QTemporaryDir> settings;
    if (options.ownSettings) {
        settings = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", settings->path().toLocal8Bit());
    }
    App app(argc, argv);
    setUp(app);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

template<typename Test, typename App>
int Run(int argc, char **argv, const Options &options = {})
{
    return Run<Test, App>(argc, argv, options, [](App &) {});
}

} // namespace TestMain
