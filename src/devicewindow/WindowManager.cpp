/*
 * Keeps the process-wide list of device windows and does all the opening, raising, placing, tiling
 * and closing for the rest of the client. makeWindow creates each new window with the set
 * environment, or the standard one, and it is placed before it is shown. Placement is centred on
 * its screen's free area or cascaded from the newest visible window, as WindowPlacement decides
 * from the centring setting. Placement and tiling go through each window's geometry controller,
 * which is handed a function from frame size to frame origin. Closes go through
 * closeThroughManager, which stops the device's stream, closes the window, and unlists and deletes
 * a controller that is still listed.
 */
#include "devicewindow/WindowManager.h"

#include "devicewindow/AspectRatioWindowController.h"
#include "devicewindow/WindowGeometryController.h"
#include "devicewindow/WindowPlacement.h"
#include "foundation/settings/SettingsManager.h"
#include "session/CloudPhoneCommunicator.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>

namespace {

// The free area of the window's screen, falling back to the primary screen. When neither exists
// the result is an empty, invalid rect, which callers take as no area to place in.
QRect screenArea(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

// A function-local static: made on first use and kept for the life of the process.
WindowManager& WindowManager::shared() {
    static WindowManager instance;
    return instance;
}

// makeWindow reads the environment at each creation, so only windows made after this call get it.
void WindowManager::setWindowEnvironment(DeviceWindowEnvironment environment) {
    m_windowEnvironment = std::move(environment);
}

AspectRatioWindowController* WindowManager::makeWindow(qint64 deviceID, const QString& deviceName) {
    // Nothing shown here lowers the counter: it counts every window ever made, not the ones open
    // now.
    ++m_windowCounter;
    auto* controller = new AspectRatioWindowController(
        deviceID, deviceName, m_windowEnvironment.value_or(DeviceWindowEnvironment::standard()));
    // Appending keeps the list oldest first, so firstWindow finds a device's oldest window.
    m_windows.append(controller);
    return controller;
}

AspectRatioWindowController* WindowManager::newWindow() {
    // Placed before showWindow so the window first appears where it belongs. Without a QMainWindow
    // there is nothing to place, but showWindow is still called.
    AspectRatioWindowController* controller = makeWindow(0, QStringLiteral("null"));
    if (QMainWindow* window = controller->window()) {
        placeCentred(controller, screenArea(window));
    }
    controller->showWindow();
    return controller;
}

AspectRatioWindowController* WindowManager::openWindow(qint64 deviceID, const QString& deviceName) {
    // A device that already has a window gets no second one. bringWindowToFront's result is not
    // checked, so the existing controller is returned whether it was raised or closed.
    if (AspectRatioWindowController* existing = firstWindow(deviceID)) {
        bringWindowToFront(deviceID);
        return existing;
    }
    const AspectRatioWindowController* anchor = nullptr;
    // The cascade anchor is the newest visible window, found by walking from the end of the list.
    // Hidden windows are passed over; with none visible, the anchor stays null.
    for (auto it = m_windows.crbegin(); it != m_windows.crend(); ++it) {
        const QMainWindow* window = (*it)->window();
        if (window && window->isVisible()) {
            anchor = *it;
            break;
        }
    }
    AspectRatioWindowController* controller = makeWindow(deviceID, deviceName);
    placeNewWindow(controller, anchor);
    controller->showWindow();
    return controller;
}

bool WindowManager::bringWindowToFront(qint64 deviceID) {
    AspectRatioWindowController* controller = firstWindow(deviceID);
    QMainWindow* window = controller ? controller->window() : nullptr;
    if (!window) {
        return false;
    }
    // Clearing only the minimised bit keeps any other state, such as maximised or full screen.
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    // A window that is listed but not visible falls through to be closed below.
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        return true;
    }
    // Dropping a hidden window without closing it would leave its stream playing into it, and
    // the device could never be opened again.
    closeThroughManager(controller);
    return false;
}

void WindowManager::closeAllWindows() {
    closeWindowsWhere([](const AspectRatioWindowController*) { return true; });
}

void WindowManager::closeOtherWindows(qint64 keepingDeviceID) {
    closeWindowsWhere([keepingDeviceID](const AspectRatioWindowController* controller) {
        return controller->deviceID() != keepingDeviceID;
    });
}

void WindowManager::closeWindows(const QList<qint64>& deviceIDs) {
    closeWindowsWhere([&deviceIDs](const AspectRatioWindowController* controller) {
        return deviceIDs.contains(controller->deviceID());
    });
}

void WindowManager::closeWindowsWhere(
    const std::function<bool(const AspectRatioWindowController*)>& selected) {
    // Each close takes its window out of the list, so the walk goes over a copy.
    QList<QPointer<AspectRatioWindowController>> closing;
    // std::as_const stops the range-for from detaching the shared QList.
    for (AspectRatioWindowController* controller : std::as_const(m_windows)) {
        if (selected(controller)) {
            closing.append(controller);
        }
    }
    // A QPointer reads null for a controller that was destroyed before its turn came, so that
    // controller is skipped.
    for (const QPointer<AspectRatioWindowController>& controller : closing) {
        if (controller) {
            closeThroughManager(controller);
        }
    }
}

void WindowManager::closeThroughManager(AspectRatioWindowController* controller) {
    // The stream is stopped first, while the controller and its environment are certainly still
    // alive.
    controller->environment().communicator->stopRealTimePlay(controller->deviceKey());
    controller->closeSkippingCloseSequence();
    // A window that heard no close event still must not stay listed or alive.
    if (m_windows.contains(controller)) {
        m_windows.removeAll(controller);
        // deleteLater defers the deletion to the event loop, so the controller stays usable until
        // then.
        controller->deleteLater();
    }
}

void WindowManager::tileWindows(const QList<AspectRatioWindowController*>& controllers) {
    QList<AspectRatioWindowController*> windows;
    for (AspectRatioWindowController* controller : controllers) {
        // Compared before use: a controller closed since it was handed out may be gone.
        if (m_windows.contains(controller) && controller->window()) {
            windows.append(controller);
        }
    }
    if (windows.isEmpty()) {
        return;
    }
    // The first window in the given order decides the screen for every tile. After it come the
    // primary screen and then any screen; with no screen at all, nothing moves.
    const QScreen* screen = windows.first()->window()->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen && !QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().first();
    }
    if (!screen) {
        return;
    }
    QList<QSizeF> sizes;
    for (const AspectRatioWindowController* window : std::as_const(windows)) {
        // Frame sizes include decorations, so the tiles are laid out by their outer size.
        sizes.append(window->geometry().frameSize());
    }
    const QList<QPointF> origins =
        WindowPlacement::tiledOrigins(sizes, QRectF(screen->availableGeometry()));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // Each origin is fixed in advance, so the placement ignores the frame size it is given,
        // including the size reported later when the window manager frames the window. origins is
        // indexed in step with windows.
        windows[i]->geometry().placeFrame([origin = origins[i]](const QSizeF&) { return origin; });
    }
}

void WindowManager::placeNewWindow(AspectRatioWindowController* controller,
                                   const AspectRatioWindowController* anchor) {
    QMainWindow* window = controller->window();
    if (!window) {
        return;
    }
    const bool centre =
        controller->environment().settings->boolean(TypedSettings::centreNewWindows);
    // The centring setting and whether a visible anchor exists together choose between cascading
    // and centring.
    if (WindowPlacement::newWindowPlacement(centre, anchor != nullptr) ==
        WindowPlacement::Placement::cascade) {
        const QRect area = screenArea(anchor->window());
        const QRectF anchorFrame = anchor->geometry().frameGeometry();
        // An invalid screen area is passed on as no bounds at all.
        const std::optional<QRectF> bounds =
            area.isValid() ? std::optional<QRectF>(area) : std::nullopt;
        // anchorFrame is captured by value now, so later moves of the anchor do not change where
        // this window goes.
        controller->geometry().placeFrame([anchorFrame, bounds](const QSizeF& size) {
            return WindowPlacement::cascadedFrame(anchorFrame, size, bounds).topLeft();
        });
    } else {
        placeCentred(controller, screenArea(window));
    }
}

void WindowManager::placeCentred(AspectRatioWindowController* controller, const QRect& area) {
    // With no valid area the window keeps whatever position it already has.
    if (area.isValid()) {
        controller->geometry().placeFrame([area = QRectF(area)](const QSizeF& size) {
            return WindowPlacement::centredFrame(size, area).topLeft();
        });
    }
}

AspectRatioWindowController* WindowManager::firstWindow(qint64 deviceID) const {
    // A linear scan from the oldest entry. Device id 0 matches every empty window, and the first
    // one wins.
    for (AspectRatioWindowController* controller : m_windows) {
        if (controller->deviceID() == deviceID) {
            return controller;
        }
    }
    return nullptr;
}

void WindowManager::removeWindow(const AspectRatioWindowController* controller) {
    // This only unlists the controller; nothing here deletes it.
    m_windows.removeAll(controller);
}
