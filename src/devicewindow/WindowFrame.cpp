#include "devicewindow/WindowFrame.h"

#include "devicewindow/WindowPlacement.h"
#include "foundation/windowing/X11WindowManager.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

std::chrono::milliseconds& answerLimit() {
    static std::chrono::milliseconds limit = WindowFrame::kAnswerLimit;
    return limit;
}

}  // namespace

WindowFrame& WindowFrame::of(QWidget* window) {
    if (auto* frame = window->findChild<WindowFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *frame;
    }
    return *new WindowFrame(window);
}

void WindowFrame::setAnswerLimit(std::chrono::milliseconds limit) {
    answerLimit() = limit;
}

WindowFrame::WindowFrame(QWidget* window) : QObject(window), m_window(window) {
    if (X11WindowManager* x11 = X11WindowManager::instance()) {
        connect(x11, &X11WindowManager::frameChanged, this, &WindowFrame::hearFrameChange);
        m_window->installEventFilter(this);
    }
}

WindowFrame::~WindowFrame() = default;

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    // Qt makes the new native window where it last had the old one, which it may have misread
    // while the window manager took it in (openbox: at the screen's corner).
    if (watched == m_window && event->type() == QEvent::WinIdChange && m_centred && !m_framed &&
        m_window->internalWinId()) {
        m_window->setGeometry(*m_centred);
    }
    return false;
}

void WindowFrame::learnBeforeShowing() {
    X11WindowManager* x11 = X11WindowManager::instance();
    if (!x11) {
        m_window->winId();
        applyMinimumFrameSize();
        return;
    }
    if (m_expected || toldFrame()) {
        return;
    }
    // Asked of a window of the same kind that is never shown, so that the window itself is made
    // only as it is shown, at the place and size worked out with the answer: openbox answers by
    // reporting the asking window's geometry of that moment, and a window placed before it is
    // shown may lose that place to the window manager's own handling of it.
    m_probe = std::make_unique<QWindow>();
    m_probe->setFlags(m_window->windowFlags());
    m_probe->setMinimumSize(m_window->minimumSize());
    m_probe->setMaximumSize(m_window->maximumSize());
    m_probe->create();
    const std::optional<QMargins> answer = x11->askFrameOf(m_probe->winId(), answerLimit());
    if (answer) {
        m_probe.reset();
    }
    // Learnt once: a window of the client's framed while this one is sized and placed changes
    // neither, so that no size is worked out with one frame and set with another.
    m_expected = answer && makesSense(*answer) ? answer : frameOfFramedSibling();
    applyMinimumFrameSize();
}

std::optional<QMargins> WindowFrame::toldFrame() const {
    X11WindowManager* x11 = X11WindowManager::instance();
    const WId native = m_window->internalWinId();
    if (!x11 || !native) {
        return std::nullopt;
    }
    if (m_toldFor != native) {
        m_toldFor = native;
        m_told = x11->frameOf(native);
    }
    return m_told;
}

std::optional<QMargins> WindowFrame::frameOfFramedSibling() const {
    X11WindowManager* x11 = X11WindowManager::instance();
    if (!x11 || !x11->windowManagerTellsFrames()) {
        return std::nullopt;
    }
    // Windows of one kind get one frame; a full-screen or maximised one has lost some of it.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == m_window || !other->isVisible() || !other->internalWinId() ||
            other->windowFlags() != m_window->windowFlags() ||
            other->windowState() != Qt::WindowNoState) {
            continue;
        }
        if (std::optional<QMargins> frame = x11->frameOf(other->internalWinId());
            frame && makesSense(*frame)) {
            return frame;
        }
    }
    return std::nullopt;
}

bool WindowFrame::makesSense(const QMargins& frame) const {
    const QScreen* screen = m_window->screen();
    if (!screen) {
        return true;
    }
    const QSize quarter = screen->geometry().size() / 4;
    return std::max(frame.left(), frame.right()) <= quarter.width() &&
           std::max(frame.top(), frame.bottom()) <= quarter.height();
}

QMargins WindowFrame::margins() const {
    if (const std::optional<QMargins> told = toldFrame(); told && makesSense(*told)) {
        return *told;
    }
    if (m_expected) {
        return *m_expected;
    }
    const QWindow* handle = m_window->windowHandle();
    const QMargins own = handle && handle->handle() ? handle->frameMargins() : QMargins();
    return makesSense(own) ? own : QMargins();
}

QRect WindowFrame::insideGeometry() const {
    X11WindowManager* x11 = X11WindowManager::instance();
    const WId native = m_window->internalWinId();
    const std::optional<QRect> onServer = x11 && native ? x11->insideOf(native) : std::nullopt;
    return onServer.value_or(m_window->geometry());
}

QRect WindowFrame::frameGeometry() const {
    return insideGeometry().marginsAdded(margins());
}

QPoint WindowFrame::insideOrigin(const QPoint& frameOrigin) const {
    const QMargins frame = margins();
    return frameOrigin + QPoint(frame.left(), frame.top());
}

void WindowFrame::centreIn(const QRect& area) {
    // At the size just given, which the server may have yet to take.
    const QRectF centred =
        WindowPlacement::centredFrame(QSizeF(m_window->size().grownBy(margins())), QRectF(area));
    m_window->setGeometry(QRect(insideOrigin(centred.topLeft().toPoint()), m_window->size()));
    m_centred = m_window->geometry();
}

void WindowFrame::centreOnScreen() {
    if (const QScreen* screen = m_window->screen()) {
        learnBeforeShowing();
        centreIn(screen->availableGeometry());
    }
}

void WindowFrame::setMinimumFrameSize(const QSize& size) {
    m_minimumFrameSize = size;
    applyMinimumFrameSize();
}

void WindowFrame::applyMinimumFrameSize() {
    if (!m_minimumFrameSize) {
        return;
    }
    const QMargins frame = margins();
    m_window->setMinimumSize(m_minimumFrameSize->shrunkBy(frame).expandedTo(QSize(0, 0)));
}

void WindowFrame::hearFrameChange(WId window) {
    if (window != m_window->internalWinId()) {
        return;
    }
    m_toldFor = window;
    m_told = X11WindowManager::instance()->frameOf(window);
    applyMinimumFrameSize();
    if (m_told && m_window->isVisible() && !m_framed) {
        m_framed = true;
        m_probe.reset();
        Q_EMIT framed();
    }
}
