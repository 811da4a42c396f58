/*
 * Builds the main window around the web content widget and fills its menu bar with an application
 * menu and a window menu. Each menu command and the close button is routed to a callback in
 * Actions. Each callback is checked before it is called, so an empty one leaves its command doing
 * nothing.
 */
#include "app/MainWindow.h"

#include "app/WebViewController.h"
#include "devicewindow/CommandProcessor.h"
#include "devicewindow/WindowFrame.h"

#include <QCloseEvent>
#include <QMenuBar>

MainWindow::MainWindow(Actions actions, WebViewController* content)
    : m_actions(std::move(actions)), m_content(content) {
    setCentralWidget(m_content);
    // The minimum is set through WindowFrame rather than on the widget itself, because
    // kMinimumSize is measured on the frame.
    WindowFrame::of(this).setMinimumFrameSize(kMinimumSize);
    setupMenus();
}

void MainWindow::setupMenus() {
    QMenu* application = menuBar()->addMenu(QStringLiteral("应用"));
    QAction* check = application->addAction(QStringLiteral("检查更新…"));
    connect(check, &QAction::triggered, this, [this] {
        if (m_actions.checkForUpdates) {
            m_actions.checkForUpdates();
        }
    });

    QMenu* windows = menuBar()->addMenu(QStringLiteral("窗口"));
    QAction* newWindow = windows->addAction(QStringLiteral("新建窗口"));
    newWindow->setShortcut(QKeySequence::New);
    connect(newWindow, &QAction::triggered, this, [this] {
        if (m_actions.newWindow) {
            m_actions.newWindow();
        }
    });
    QMenu* ratios = windows->addMenu(QStringLiteral("宽高比"));
    // Adds one item per ratio, in the order allAspectRatios gives. Each item stores its raw value
    // both as text and as data, and the handler reads the data back, so setAspectRatio receives
    // exactly the label the user picked.
    for (const CommandProcessor::AspectRatio ratio : CommandProcessor::allAspectRatios()) {
        QAction* item = ratios->addAction(CommandProcessor::rawValue(ratio));
        item->setData(CommandProcessor::rawValue(ratio));
        connect(item, &QAction::triggered, this, [this, item] {
            if (m_actions.setAspectRatio) {
                m_actions.setAspectRatio(item->data());
            }
        });
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The event is ignored before the callback runs and the callback's bool result is never read,
    // so only the callback can decide what closing means.
    event->ignore();
    if (m_actions.windowShouldClose) {
        m_actions.windowShouldClose();
    }
}
