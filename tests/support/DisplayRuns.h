#pragma once

// A widget test that runs itself again on X servers of its own: one per run, each with its screen
// and window manager, for that run's test functions.

#include "DisplayServers.h"

#include <QApplication>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QTest>

#include <cstdio>

struct DisplayRun {
    QSize screen = VirtualDisplay::kDefaultScreen;
    VirtualDisplay::WindowManager windowManager = VirtualDisplay::WindowManager::none;
    // None: every function of the test.
    QStringList functions;
    VirtualDisplay::Fake fake = VirtualDisplay::Fake::big;
};

inline const char* windowManagerOf(const DisplayRun& run) {
    using Manager = VirtualDisplay::WindowManager;
    switch (run.windowManager) {
        case Manager::openbox:
            return "openbox";
        case Manager::xfwm4:
            return "xfwm4";
        case Manager::fake:
            return run.fake == VirtualDisplay::Fake::late ? "a late fake window manager"
                                                          : "a fake window manager";
        case Manager::none:
            break;
    }
    return "no window manager";
}

// Started with `marker` in its environment, runs `Test` with Qt's X platform on the display it
// was given; otherwise starts each run's display and runs itself again there, and answers how
// many of those runs failed (1 where a display could not be had).
template <typename Test>
int execOnDisplays(int argc, char* argv[], const char* marker, const QList<DisplayRun>& runs) {
    if (qEnvironmentVariableIsSet(marker)) {
        QApplication application(argc, argv);
        Test test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication application(argc, argv);
    int failed = 0;
    for (const DisplayRun& run : runs) {
        const VirtualDisplay display(VirtualDisplay::Company::keptByTheTest, run.screen,
                                     run.windowManager, run.fake);
        if (!display.name()) {
            std::fprintf(stderr,
                         "no X server with %s of the test's own (are Xvfb, openbox, xfwm4 and "
                         "dbus-run-session there?)\n",
                         windowManagerOf(run));
            return 1;
        }
        std::printf("On a %dx%d screen, %s:\n", run.screen.width(), run.screen.height(),
                    windowManagerOf(run));
        std::fflush(stdout);
        failed += runAgainOnXDisplay(*display.name(), marker,
                                     application.arguments().mid(1) + run.functions);
    }
    return failed;
}
