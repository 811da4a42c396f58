/*
 * Hosts a native web view that shows the active web package's entry file, with a centred spinner
 * above it until loading ends or fails. The constructor builds the spinner, then the web view. It
 * defers the first load by kFirstLoadDelay on the main queue, and later loads come from repair
 * notifications. If the entry cannot be resolved, found or loaded, an error page built from the
 * manager's download address and package folder replaces the content. On its first show inside
 * another window, it sizes that window and centres it on its screen, once before mapping and again
 * after the window manager reports its frame.
 */
#include "app/WebViewController.h"

#include "api/ActiveForceInfo.h"
#include "app/RelayedPageMessage.h"
#include "app/WebContentManager.h"
#include "app/WebErrorPage.h"
#include "devicewindow/ConnectionSpinner.h"
#include "devicewindow/WindowFrame.h"
#include "foundation/concurrency/MainQueue.h"
#include "foundation/concurrency/NotificationCenter.h"
#include "foundation/concurrency/NotificationNames.h"
#include "foundation/logging/KXLog.h"
#include "web/ControlledContextMenuWebView.h"
#include "web/NativeWebView.h"
#include "web/Web2NativeMessage.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QWebEngineView>

namespace {

constexpr QSize kSpinnerSize{32, 32};

}  // namespace

WebViewController::WebViewController(WebViewFactory factory, WebContentManager* manager,
                                     QWidget* parent)
    : QWidget(parent), m_factory(std::move(factory)), m_manager(manager) {
    resize(kInitialViewSize);
    LogInfo(QStringLiteral("✅ WebViewController viewDidLoad"), LogTag::web);
    // The spinner must exist before setupWebView, which starts its animation and raises it above
    // the new web view.
    setupLoadingIndicator();
    setupWebView();
}

WebViewController::~WebViewController() {
    // Observers are removed and the view's delegate is cleared, so neither notifications nor web
    // view callbacks reach this controller once it is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_webView) {
        m_webView->setDelegate(nullptr);
    }
    LogInfo(QStringLiteral("🗑️ WebViewController 已释放"), LogTag::web);
}

WebContentManager& WebViewController::manager() const {
    // Falls back to the shared manager when none was injected; every use goes through this
    // accessor.
    return m_manager ? *m_manager : WebContentManager::shared();
}

void WebViewController::setupLoadingIndicator() {
    m_loadingIndicator = new ConnectionSpinner(this);
    m_loadingIndicator->resize(kSpinnerSize);
}

void WebViewController::setupWebView() {
    LogInfo(QStringLiteral("🔧 初始化 WebView..."), LogTag::web);
    m_loadingIndicator->startAnimation();
    createWebView();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        this, NotificationNames::childToMainMessage,
        [this](const Notification& notification) { handleWebViewMessage(notification); });
    center.addObserver(this, NotificationNames::webContentDidRepair,
                       [this](const Notification&) { reloadAfterWebRepair(); });
}

void WebViewController::createWebView() {
    m_webView = m_factory ? m_factory(this) : new NativeWebView(this);
    m_webView->setParent(this);
    m_webView->setGeometry(rect());
    m_webView->setDelegate(this);
    m_loadingIndicator->raise();
    LogInfo(QStringLiteral("✅ WebView 已创建"), LogTag::web);
    // The first load runs kFirstLoadDelay (300 ms) later on the main queue, not inside the
    // constructor.
    MainQueue::asyncAfter(kFirstLoadDelay, this, [this] { loadWebContent(); });
}

void WebViewController::loadWebContent() {
    if (!m_webView) {
        return;
    }
    WebContentManager& content = manager();
    std::optional<QUrl> entry;
    // A missing active version and a version without an entry both end here as a missing entry.
    // The manager's recorded progress error, if there is one, is shown in place of the generic
    // message.
    if (const std::optional<QString> version = content.resolveActiveWebVersion()) {
        entry = content.pathManager().webPathEntryFor(*version);
    }
    if (!entry) {
        LogError(QStringLiteral("❌ 无法获取 HTML 路径"), LogTag::web);
        const std::optional<Error> error = content.progress().error;
        showErrorPage(error ? error->message
                            : QStringLiteral("未找到 Web 入口文件 web/index.html"));
        return;
    }
    // A plain file-system path: folders with blanks or non-ASCII names stay as they are.
    const QString path = entry->toLocalFile();
    LogInfo(QStringLiteral("📂 加载路径: ") + path, LogTag::web);
    // The entry URL can resolve while no file is there; that case gets its own message that names
    // the path.
    if (!QFileInfo(path).isFile()) {
        LogInfo(QStringLiteral("⚠️ 文件不存在，显示错误页面"), LogTag::web);
        showErrorPage(QStringLiteral("Web 入口文件不存在：") + path);
        return;
    }
    m_webView->loadLocalFile(path);
}

void WebViewController::reloadAfterWebRepair() {
    MainQueue::async(this, [this] { loadWebContent(); });
}

void WebViewController::showErrorPage(const QString& message) {
    WebContentManager& content = manager();
    // The manual download address combines the manager's download URL with the active force info.
    // The expected folder is blank when the manager has none.
    const QString address =
        WebErrorPage::manualDownloadAddress(content.downloadURL(), ActiveForceInfo::get());
    const QString folder = content.expectedWebPackageFolder().value_or(QString());
    if (m_webView) {
        m_webView->loadHTMLString(WebErrorPage::html(message, address, folder));
    }
}

void WebViewController::handleWebViewMessage(const Notification& notification) {
    // The message goes to the main page with its type unchanged; data that is not a JSON object is
    // sent as an empty object.
    const std::optional<Web2NativeMessage> message = relayedPageMessage(notification);
    if (!message) {
        LogError(QStringLiteral("❌ 无法解析通知数据"), LogTag::web);
        return;
    }
    if (m_webView) {
        m_webView->sendNative2Web(
            message->type, message->data.isObject() ? message->data.toObject() : QJsonObject());
    }
}

void WebViewController::nativeWebViewDidFinishLoading(NativeWebView* view,
                                                      const std::optional<QString>&) {
    m_loadingIndicator->stopAnimation();
    LogInfo(QStringLiteral("✅ 页面加载完成"), LogTag::web);
    const QString title = view && view->webView() ? view->webView()->title() : QString();
    if (!title.isEmpty()) {
        LogInfo(QStringLiteral("   标题: ") + title, LogTag::window);
    }
}

void WebViewController::nativeWebViewDidFail(NativeWebView*, const Error& error) {
    m_loadingIndicator->stopAnimation();
    LogInfo(QStringLiteral("❌ 加载失败: ") + error.message, LogTag::web);
    showErrorPage(error.message);
}

void WebViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window takes its final size when first shown, whatever its creator gave it.
    if (m_windowSized || !window() || window() == this) {
        return;
    }
    m_windowSized = true;
    // Shown children hear of it before their window is mapped: it appears where it is put here.
    QWidget* host = window();
    WindowFrame& frame = WindowFrame::of(host);
    frame.learnBeforeShowing();
    placeWindow();
    // Once more with the frame the window manager tells as it frames the window: nobody can have
    // moved the window before, but the window manager may have shifted one it found too large.
    connect(&frame, &WindowFrame::framed, this, &WebViewController::placeWindow,
            Qt::SingleShotConnection);
}

void WebViewController::placeWindow() {
    QWidget* host = window();
    const QScreen* screen = host->screen();
    if (!screen) {
        host->resize(kWindowSize);
        return;
    }
    // Within the screen's free area, title bar and borders included, and centred there.
    const QRect area = screen->availableGeometry();
    WindowFrame& frame = WindowFrame::of(host);
    const QMargins margins = frame.margins();
    const QSize decorations(margins.left() + margins.right(), margins.top() + margins.bottom());
    // Example: on a 1366×768 free area with margins of 2+2 across and 30+2 down, the bound is
    // 1362×734, so 1425×840 becomes 1362×734. expandedTo then keeps the result at least the
    // window's minimum size, which wins on a smaller screen.
    host->resize(kWindowSize.boundedTo(area.size() - decorations).expandedTo(host->minimumSize()));
    frame.centreIn(area);
}

void WebViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_webView) {
        m_webView->setGeometry(rect());
    }
    // Centres the 32×32 spinner; for example, a 1325×740 view places it at (646, 354).
    m_loadingIndicator->move((width() - kSpinnerSize.width()) / 2,
                             (height() - kSpinnerSize.height()) / 2);
}
