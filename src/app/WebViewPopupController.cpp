/*
 * Shows one popup page in its own top-level window. The constructor builds the window from the
 * config, fills it with a native web view, and loads a URL, an HTML string or a local file, in
 * that order of preference. The window's close button reaches windowWillClose, which hands over to
 * onClose, and deleting the controller deletes the window. Messages the main page relays to child
 * pages are forwarded into this popup's page, and a load failure raises a warning box that does
 * not block.
 */
#include "app/WebViewPopupController.h"

#include "app/LocalImageServer.h"
#include "app/RelayedPageMessage.h"
#include "devicewindow/WindowFrame.h"
#include "foundation/concurrency/MainQueue.h"
#include "foundation/concurrency/NotificationCenter.h"
#include "foundation/concurrency/NotificationNames.h"
#include "foundation/logging/ConsoleOutput.h"
#include "foundation/logging/KXLog.h"
#include "web/JsonDescription.h"
#include "web/NativeWebView.h"
#include "web/Web2NativeMessage.h"

#include <QCloseEvent>
#include <QJsonObject>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// The popup's top-level window; its close button always closes it and tells the controller.
class PopupWindow : public QWidget {
public:
    // The controller is held through a QPointer, so a close that arrives after the controller is
    // deleted skips the callback.
    explicit PopupWindow(WebViewPopupController* controller) : m_controller(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (m_controller) {
            m_controller->windowWillClose();
        }
    }

private:
    QPointer<WebViewPopupController> m_controller;
};

}  // namespace

WebViewPopupController::WebViewPopupController(WebViewPopupConfig config, WebViewFactory factory,
                                               WebContentURLResolver resolver)
    : m_config(std::move(config)), m_resolver(std::move(resolver)) {
    // The window is created without a parent; the controller's destructor deletes it.
    auto* window = new PopupWindow(this);
    Qt::WindowFlags flags =
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    if (m_config.resizable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    window->setWindowFlags(flags);
    // Width and height are rounded to whole pixels, so 420.6×300.4 becomes 421×300. A popup that
    // is not resizable is fixed at that size and gets no maximize button.
    const QSize size(qRound(m_config.width), qRound(m_config.height));
    window->resize(size);
    if (!m_config.resizable) {
        window->setFixedSize(size);
    }
    m_window = window;
    setupWindow();
    setupWebView(factory);
    loadContent();
}

WebViewPopupController::~WebViewPopupController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_webView) {
        m_webView->setDelegate(nullptr);
    }
    // m_window is a QPointer, so this does nothing when the window has already been deleted.
    delete m_window.data();
}

void WebViewPopupController::setupWindow() {
    m_window->setWindowTitle(m_config.title);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, m_config.backgroundColor);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    if (!m_config.showTitleBar) {
        // No title bar: the content reaches the window's top edge.
        m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    }
    // The popup is centred here once; the manager centres it again when it shows the window.
    WindowFrame::of(m_window).centreOnScreen();
}

void WebViewPopupController::setupWebView(const WebViewFactory& factory) {
    m_webView = factory ? factory(m_window) : new NativeWebView(m_window);
    auto* layout = new QVBoxLayout(m_window);
    // A layout with zero margins lets the web view fill the window and follow its size.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    m_webView->setDelegate(this);
    NotificationCenter::defaultCenter().addObserver(
        this, NotificationNames::mainToChildMessage,
        [this](const Notification& notification) { handleWebViewMessage(notification); });
}

void WebViewPopupController::loadContent() {
    // Only the first source that is set gets loaded: url, then htmlString, then localFilePath.
    // With none set, the view stays empty.
    if (m_config.url) {
        m_webView->loadURL(*m_config.url);
    } else if (m_config.htmlString) {
        m_webView->loadHTMLString(*m_config.htmlString);
    } else if (m_config.localFilePath) {
        // A local file is served through the given resolver, or through LocalImageServer when none
        // was given. If no URL comes back, the file's body is loaded directly.
        const std::optional<QString> served =
            m_resolver ? m_resolver(*m_config.localFilePath)
                       : LocalImageServer::shared().webContentURL(*m_config.localFilePath);
        if (served) {
            m_webView->loadURL(*served);
        } else {
            m_webView->loadLocalFileBody(*m_config.localFilePath);
        }
    }
}

void WebViewPopupController::close() {
    if (m_window) {
        m_window->close();
    }
}

void WebViewPopupController::windowWillClose() {
    LogInfo(QStringLiteral("🚪 弹窗即将关闭"), LogTag::window);
    if (onClose) {
        onClose();
    }
}

void WebViewPopupController::handleWebViewMessage(const Notification& notification) {
    // Parse failures and forwarded messages are printed to the console, not written to the log as
    // the main controller does.
    const std::optional<Web2NativeMessage> message = relayedPageMessage(notification);
    if (!message) {
        ConsoleOutput::print(QStringLiteral("❌ 无法解析通知数据"));
        return;
    }
    ConsoleOutput::print(QStringLiteral("handleWebViewMessage ") + describeObject(m_webView) +
                         QLatin1Char(' ') + describeMessage(*message));
    if (m_webView) {
        m_webView->sendNative2Web(
            message->type, message->data.isObject() ? message->data.toObject() : QJsonObject());
    }
}

void WebViewPopupController::nativeWebViewDidFinishLoading(NativeWebView*,
                                                           const std::optional<QString>& url) {
    ConsoleOutput::print(QStringLiteral("✅ 弹窗 WebView 加载完成: ") +
                         url.value_or(QStringLiteral("unknown")));
}

void WebViewPopupController::nativeWebViewDidFail(NativeWebView*, const Error& error) {
    ConsoleOutput::print(QStringLiteral("❌ 弹窗 WebView 加载失败: ") + error.message);
    // The box is built on the main queue and parented to the popup window, so it is modal to that
    // window. It deletes itself once dismissed.
    MainQueue::async(this, [this, text = error.message] {
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("加载失败"), text,
                                      QMessageBox::NoButton, m_window);
        alert->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // Modal to its window without blocking the loop.
        alert->open();
    });
}
