/*
 * Keeps at most one popup controller per identifier. Opening an identifier already in use only
 * brings that window forward. Otherwise a new controller is created, registered, and then centred
 * and shown on a later main-queue turn. A popup's close removes its own entry and schedules the
 * controller's deletion before the caller's callback runs; closeAll deletes the remaining
 * controllers directly, with their callbacks cleared.
 */
#include "app/WebViewPopupManager.h"

#include "devicewindow/WindowFrame.h"
#include "foundation/concurrency/MainQueue.h"
#include "foundation/logging/ConsoleOutput.h"

#include <QWidget>

namespace {

// show followed by showNormal restores a minimised or maximised window before it is raised and
// given focus.
void bringToFront(QWidget* window) {
    window->show();
    window->showNormal();
    window->raise();
    window->activateWindow();
}

}  // namespace

WebViewPopupManager& WebViewPopupManager::shared() {
    // Never destroyed: its windows must go before the application object, at shutdown.
    static auto* const manager = new WebViewPopupManager;
    return *manager;
}

WebViewPopupManager::~WebViewPopupManager() {
    closeAll();
}

void WebViewPopupManager::setWebViewFactory(WebViewPopupController::WebViewFactory factory) {
    m_factory = std::move(factory);
}

WebViewPopupController* WebViewPopupManager::openPopup(const QString& id, const QString& path,
                                                       const WebViewPopupConfig& config,
                                                       std::function<void()> onClose) {
    // A duplicate returns the existing controller; the new path, config and onClose are not used.
    if (WebViewPopupController* existing = popup(id)) {
        ConsoleOutput::print(QStringLiteral("⚠️ 弹窗已存在，不重复打开"));
        ConsoleOutput::print(QStringLiteral("   标识符: ") + id);
        ConsoleOutput::print(QStringLiteral("   路径: ") + path);
        MainQueue::async(existing, [existing] {
            if (existing->window()) {
                bringToFront(existing->window());
            }
        });
        return existing;
    }

    auto* controller = new WebViewPopupController(config, m_factory);
    m_activePopups.insert(id, controller);
    controller->onClose = [this, id, controller, callerClose = std::move(onClose)] {
        // Only this very popup leaves the registry; a newer one under the id stays.
        if (m_activePopups.value(id) == controller) {
            removePopup(id);
        }
        if (callerClose) {
            callerClose();
        }
    };
    // Centring and showing wait for the main queue, after the constructor and the caller have
    // finished with the new controller.
    MainQueue::async(controller, [controller] {
        QWidget* window = controller->window();
        if (!window) {
            return;
        }
        WindowFrame::of(window).centreOnScreen();
        bringToFront(window);
    });
    ConsoleOutput::print(QStringLiteral("✅ 新建弹窗"));
    ConsoleOutput::print(QStringLiteral("   标识符: ") + id);
    ConsoleOutput::print(QStringLiteral("   路径: ") + path);
    return controller;
}

void WebViewPopupManager::removePopup(const QString& id) {
    const QPointer<WebViewPopupController> controller = m_activePopups.take(id);
    if (controller) {
        // deleteLater is used because this runs from inside the controller's own close handling.
        controller->deleteLater();
    }
    ConsoleOutput::print(QStringLiteral("🚪 弹窗已关闭并移除"));
    ConsoleOutput::print(QStringLiteral("   标识符: ") + id);
}

WebViewPopupController* WebViewPopupManager::popup(const QString& id) const {
    return m_activePopups.value(id).data();
}

void WebViewPopupManager::closeAll() {
    const QList<QString> ids = m_activePopups.keys();
    for (const QString& id : ids) {
        if (const QPointer<WebViewPopupController> controller = m_activePopups.take(id)) {
            // onClose is cleared first, so neither the registry nor the caller's callback hears of
            // popups closed this way.
            controller->onClose = {};
            delete controller.data();
        }
    }
}
