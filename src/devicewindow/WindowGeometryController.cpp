/*
 * Connects the WindowGeometry arithmetic to a Qt main window. It describes the window in a
 * WindowFacts for each call, asks WindowGeometry for sizes and hands the resulting client
 * rectangles to m_given. Each resize event is sorted into one of three kinds: a size the
 * controller asked for, a size the window manager imposed, or a size the user dragged to. A user
 * size starts a live resize that is answered once per event-loop turn and ended by the settle
 * timer. Entering full screen or maximised letterboxes the video. A turn made while letterboxed
 * waits in m_turnWhileLetterboxed until the window has a windowed size of its own.
 */
#include "devicewindow/WindowGeometryController.h"

#include "devicewindow/DeviceWindowEnvironment.h"
#include "devicewindow/DeviceWindowViews.h"
#include "devicewindow/WindowFrame.h"
#include "devicewindow/WindowPlacement.h"
#include "foundation/concurrency/MainQueue.h"
#include "foundation/settings/SettingsManager.h"
#include "foundation/windowing/X11WindowManager.h"
#include "session/CloudPhoneCommunicator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace Geometry = WindowGeometry;

namespace {

// Window states in which the window manager, not the user, chose the size.
constexpr Qt::WindowStates kManagedStates =
    Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized;

// Quiet periods a live resize's last answer may go unanswered before the window is laid out for
// the size the window manager left it.
constexpr int kQuietPeriodsForAnswer = 10;

// Uses the X11 window manager's view of the pointer buttons when an instance exists; otherwise it
// uses Qt's own button state.
bool isPointerButtonDown() {
    if (const X11WindowManager* x11 = X11WindowManager::instance()) {
        return x11->isPointerButtonDown();
    }
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

}  // namespace

WindowGeometryController::WindowGeometryController(const DeviceWindowViews& views,
                                                   const DeviceIdentity& identity,
                                                   SettingsManager& settings,
                                                   CloudPhoneCommunicator& communicator,
                                                   std::function<bool()> isKeyMappingPanelVisible,
                                                   int visibleRightButtons, QObject* parent)
    : QObject(parent),
      m_views(views),
      m_identity(identity),
      m_settings(settings),
      m_communicator(communicator),
      m_isKeyMappingPanelVisible(std::move(isKeyMappingPanelVisible)),
      m_visibleRightButtons(visibleRightButtons),
      m_given(views.window) {
    // Every user size restarts this timer, so it fires only once no size has come for
    // kLiveResizeSettleMilliseconds.
    m_liveResizeSettleTimer = new QTimer(this);
    m_liveResizeSettleTimer->setSingleShot(true);
    m_liveResizeSettleTimer->setInterval(Geometry::kLiveResizeSettleMilliseconds);
    connect(m_liveResizeSettleTimer, &QTimer::timeout, this,
            &WindowGeometryController::liveResizeWentQuiet);
    if (X11WindowManager* x11 = X11WindowManager::instance()) {
        connect(x11, &X11WindowManager::statesChanged, this, [this](WId window) {
            if (isOwnNativeWindow(window)) {
                // Once Qt has taken the same notice.
                QTimer::singleShot(0, this, &WindowGeometryController::windowFullScreenDidChange);
            }
        });
        // A window manager may give the window its size back after it told the state gone, and
        // Qt tells no size it took already.
        connect(x11, &X11WindowManager::configured, this, [this](WId window) {
            // Only a turn still waiting for a windowed size reacts to a configure notice, so most
            // notices cost nothing.
            if (m_turnWhileLetterboxed && isOwnNativeWindow(window)) {
                QTimer::singleShot(0, this, &WindowGeometryController::applyTurnWhileLetterboxed);
            }
        });
    }

    // The F11 shortcut exists only when there is a window, and its WindowShortcut context limits
    // it to that window.
    if (m_views.window) {
        auto* fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), m_views.window);
        fullScreen->setContext(Qt::WindowShortcut);
        connect(fullScreen, &QShortcut::activated, this,
                &WindowGeometryController::toggleFullScreen);
    }
}

WindowGeometryController::~WindowGeometryController() = default;

// The frame is prepared first so that its margins are known before any size is derived. The
// minimum is dropped to zero so that the size setting can ask for a frame below the present
// minimum, and it is set again from the new state right after.
void WindowGeometryController::applyInitialSize() {
    prepareWindowFrame();
    if (const std::optional<QSizeF> size = initialContentSize()) {
        m_views.window->setMinimumSize(0, 0);
        applyFrameSize(*size);
        updateMinWindowSize();
    } else {
        applyInitialContentSize();
    }
}

// Client size plus decoration margins; for example, a 400x700 client with 2x31 of margins reports
// a 402x731 frame.
QSizeF WindowGeometryController::frameSize() const {
    if (!m_views.window) {
        return {};
    }
    return QSizeF(m_views.window->geometry().size() + decorationSize());
}

QRectF WindowGeometryController::frameGeometry() const {
    if (!m_views.window) {
        return {};
    }
    return QRectF(WindowFrame::of(m_views.window).frameGeometry());
}

QMargins WindowGeometryController::frameMargins() const {
    return m_views.window ? WindowFrame::of(m_views.window).margins() : QMargins();
}

// Clamped at zero, so odd negative margins never shrink a derived size.
QSize WindowGeometryController::decorationSize() const {
    const QMargins margins = frameMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom())
        .expandedTo(QSize(0, 0));
}

// UniqueConnection keeps repeated calls from connecting windowWasFramed more than once.
void WindowGeometryController::prepareWindowFrame() {
    if (!m_views.window) {
        return;
    }
    WindowFrame& frame = WindowFrame::of(m_views.window);
    frame.learnBeforeShowing();
    connect(&frame, &WindowFrame::framed, this, &WindowGeometryController::windowWasFramed,
            Qt::UniqueConnection);
}

void WindowGeometryController::placeFrame(FramePlace place) {
    m_framePlace = std::move(place);
    placeWindow();
}

// The frame is resized only when fitting it to the screen would change it. The placement callback
// then gets the frame size as it stands after that resize.
void WindowGeometryController::placeWindow() {
    const QSizeF frame = frameSize();
    if (Geometry::frameFittedToScreen(frame, windowFacts()) != frame) {
        applyFrameSize(frame);
    }
    if (m_framePlace) {
        moveFrameTo(m_framePlace(frameSize()));
    }
}

// The frame origin is converted to the client origin, and the client size is kept unchanged.
void WindowGeometryController::moveFrameTo(const QPointF& origin) {
    if (!m_views.window) {
        return;
    }
    const QPoint inside = WindowFrame::of(m_views.window).insideOrigin(origin.toPoint());
    m_given.give(QRect(inside, m_views.window->size()));
}

void WindowGeometryController::windowWasFramed() {
    // Nobody can have moved the window before it was framed, but the window manager may have
    // shifted one it found too large; a size the user or the window manager chose stays.
    if (!m_views.window || m_state.hasUserResizedWindow || (grantedStates() & kManagedStates)) {
        return;
    }
    // The window's placement once more, now with the frame the window manager told.
    placeWindow();
}

// Window size minus content size, never negative; for example, a 420x730 window with a 380x700
// content view gives 40x30.
QSize WindowGeometryController::contentExtras() const {
    if (!m_views.window || !m_views.contentView) {
        return {};
    }
    if (!m_views.window->isVisible()) {
        // A hidden window gets no resize events, so its layout may still be at an older size.
        if (QLayout* layout = m_views.window->layout()) {
            layout->setGeometry(m_views.window->rect());
        }
    }
    return (m_views.window->size() - m_views.contentView->size()).expandedTo(QSize(0, 0));
}

// Facts are rebuilt on every call, including a fresh read of the size setting. frameExtras is the
// decorations plus the content extras. A maximised window is reported as fullScreen, and
// screenArea stays empty without a screen.
Geometry::WindowFacts WindowGeometryController::windowFacts() const {
    Geometry::WindowFacts facts;
    facts.keyMappingPanelVisible = m_isKeyMappingPanelVisible();
    facts.visibleRightButtons = m_visibleRightButtons;
    if (m_views.window) {
        const QSize decorations = decorationSize();
        facts.frameExtras = QSizeF(decorations + contentExtras());
        facts.decorations = QSizeF(decorations);
        facts.fullScreen = windowStateLetterboxes();
        facts.frameSize = QSizeF(m_views.window->size() + decorations);
        if (const QScreen* screen = m_views.window->screen()) {
            facts.screenArea = QSizeF(screen->availableGeometry().size());
        }
    }
    facts.sizeSetting = m_settings.number(TypedSettings::windowSize);
    return facts;
}

// The frame is raised to the minimum, fitted to the screen and turned into a client size of at
// least 1x1. It is then laid over the last given place grown by the margins, resized about its
// bottom-left corner and kept within the available geometry. For example, a frame at y=200 that is
// 700 high and grows to 800 moves its top to y=100.
void WindowGeometryController::applyFrameSize(const QSizeF& frame) {
    if (!m_views.window) {
        return;
    }
    // The minimum set next would grow the window from its top-left corner; growing it here keeps
    // the bottom-left corner in place.
    const Geometry::WindowFacts facts = windowFacts();
    const QSizeF size = Geometry::frameFittedToScreen(
        frame.expandedTo(Geometry::minimumFrameSize(m_state, facts)), facts);
    const QMargins margins = frameMargins();
    const QSize inside = (size - QSizeF(decorationSize())).toSize().expandedTo(QSize(1, 1));
    const QRectF before(m_given.place().marginsAdded(margins));
    const QRectF after = keptWithinScreen(
        Geometry::resizedKeepingBottomLeft(before, QSizeF(inside.grownBy(margins))));
    m_given.give(after.toRect().marginsRemoved(margins));
}

// The screen's available geometry bounds the frame; without a screen the frame is returned as it
// is.
QRectF WindowGeometryController::keptWithinScreen(const QRectF& frame) const {
    const QScreen* screen = m_views.window->screen();
    return screen ? WindowPlacement::constrainedFrame(frame, QRectF(screen->availableGeometry()))
                  : frame;
}

// The built-in content size, converted to a frame and fitted to the screen; applyFrameSize fits it
// once more after raising it to the minimum.
void WindowGeometryController::applyInitialContentSize() {
    if (!m_views.window) {
        return;
    }
    const Geometry::WindowFacts facts = windowFacts();
    applyFrameSize(Geometry::frameFittedToScreen(
        Geometry::frameSizeForContent(kInitialContentSize, facts), facts));
}

// Despite the name, this returns the frame size the setting asks for, or nothing when there is no
// window or the setting is not usable.
std::optional<QSizeF> WindowGeometryController::initialContentSize() {
    if (!m_views.window) {
        return std::nullopt;
    }
    return Geometry::initialFrameSize(m_state.isLandscape, windowFacts());
}

void WindowGeometryController::updateMinWindowSize() {
    if (!m_views.window) {
        return;
    }
    // Minimum frame minus decorations, rounded and never negative; for example, a 335x650 minimum
    // frame with 2x31 decorations gives a 333x619 minimum client.
    const QSizeF frame = Geometry::minimumFrameSize(m_state, windowFacts());
    const QSize client = (frame - QSizeF(decorationSize())).toSize().expandedTo(QSize(0, 0));
    m_given.giveThrough([this, &client] { m_views.window->setMinimumSize(client); });
}

// Falls back to the default video size when there is no window or content view.
QSizeF WindowGeometryController::currentVideoSize() const {
    if (!m_views.window || !m_views.contentView) {
        return {Geometry::kDefaultVideoWidth, Geometry::kDefaultVideoHeight};
    }
    // The views of a hidden window are laid out only when it is shown.
    const QSizeF mainViewSize = m_views.window->isVisible() && m_views.mainView
                                    ? QSizeF(m_views.mainView->size())
                                    : QSizeF();
    const Geometry::WindowFacts facts = windowFacts();
    return Geometry::currentVideoSize(mainViewSize,
                                      Geometry::contentSizeForFrame(facts.frameSize, facts), facts);
}

// Prefers the last video size the window laid out for itself, so that a letterboxed container is
// never taken for a windowed video.
QSizeF WindowGeometryController::windowedVideoSize() const {
    return m_lastWindowedVideoSize.isEmpty() ? currentVideoSize() : m_lastWindowedVideoSize;
}

// The flag makes any call that arrives while setGeometry runs return at once.
void WindowGeometryController::updateMainViewConstraints() {
    if (!m_views.window || !m_views.mainView || !m_views.mainViewportContainer ||
        m_isUpdatingMainViewConstraints) {
        return;
    }
    const QSizeF container = m_views.mainViewportContainer->size();
    const bool letterboxed = windowStateLetterboxes();
    // Not laid out yet for the size a window manager gave it.
    if (!letterboxed && m_views.window->isVisible() && !container.isEmpty() &&
        !fillsScreen(m_views.window->size())) {
        m_lastWindowedVideoSize = container;
        m_lastWindowedVideoLandscape = m_state.isLandscape;
    }
    m_isUpdatingMainViewConstraints = true;
    const Geometry::ConstraintMode mode = Geometry::constraintMode(m_state, letterboxed, container);
    Geometry::adoptConstraintMode(m_state, mode);
    // A filling view follows every container size, so the rectangle is set even when the mode
    // stayed the same.
    m_views.mainView->setGeometry(Geometry::videoRect(mode, container).toRect());
    m_isUpdatingMainViewConstraints = false;
}

// Runs only while letterboxed and outside a live resize. Requests are merged into one queued call,
// which checks its conditions again because the state may have changed by the time it runs. The
// QPointer drops the call if the controller is gone.
void WindowGeometryController::refreshMainViewConstraintsIfNeeded() {
    if (!m_views.window || m_state.isWindowLiveResizing || !windowStateLetterboxes() ||
        m_pendingMainViewConstraintRefresh) {
        return;
    }
    m_pendingMainViewConstraintRefresh = true;
    const QPointer<WindowGeometryController> weakSelf(this);
    MainQueue::async([weakSelf] {
        if (!weakSelf) {
            return;
        }
        weakSelf->m_pendingMainViewConstraintRefresh = false;
        if (weakSelf->m_views.window && weakSelf->windowStateLetterboxes() &&
            !weakSelf->m_state.isWindowLiveResizing) {
            weakSelf->updateMainViewConstraints();
        }
    });
}

// When the command is taken, the video view is laid out first and the window resized after.
void WindowGeometryController::applyAspectRatioCommand(const QVariantMap& userInfo) {
    if (!Geometry::applyAspectRatioCommand(m_state, userInfo, m_identity.deviceID)) {
        return;
    }
    updateMainViewConstraints();
    resizeWindowForAspectRatio();
}

// While letterboxed the window keeps the screen's size, and only the view and the minimum follow
// the new ratio. Windowed, the minimum is dropped before resizing so that a narrower ratio can
// shrink the window, then set again. A user-chosen size yields no frame, so only the minimum
// changes.
void WindowGeometryController::resizeWindowForAspectRatio() {
    if (!m_views.window) {
        return;
    }
    if (windowStateLetterboxes()) {
        refreshMainViewConstraintsIfNeeded();
        updateMinWindowSize();
        return;
    }
    if (const std::optional<QSizeF> frame =
            Geometry::frameSizeForAspectRatio(m_state, windowFacts())) {
        m_views.window->setMinimumSize(0, 0);
        applyFrameSize(*frame);
    }
    updateMinWindowSize();
}

// The video size and facts are read before WindowGeometry changes the state, so the new frame is
// derived from the window as it was before the turn.
void WindowGeometryController::setRotation(bool landscape, qreal rotation, bool rotatePlayer) {
    const QSizeF video = currentVideoSize();
    const Geometry::WindowFacts facts = windowFacts();
    const Geometry::RotationChange change =
        Geometry::setRotation(m_state, landscape, rotation, rotatePlayer, video, facts);
    applyRotationChange(change);
}

void WindowGeometryController::applyDeviceOrientation(KXRotationObc rotation) {
    const QSizeF video = currentVideoSize();
    const Geometry::WindowFacts facts = windowFacts();
    const Geometry::RotationChange change =
        Geometry::applyDeviceOrientation(m_state, static_cast<int>(rotation), video, facts);
    applyRotationChange(change);
}

// The player is turned even when nothing else changed. A letterboxed window only relays out its
// view and minimum, and its frame is left to the window manager.
void WindowGeometryController::applyRotationChange(const Geometry::RotationChange& change) {
    if (change.rotatePlayer) {
        m_communicator.setPlayerRotation(m_state.currentRotation, m_views.mainView);
    }
    if (!change.changed || !m_views.window) {
        return;
    }
    updateMainViewConstraints();
    if (windowStateLetterboxes()) {
        updateMinWindowSize();
        Q_EMIT rotationDidChange();
        return;
    }
    applyTurnedFrame(change.frameSize);
}

// The minimum is dropped first so that the turned frame is not held at the previous orientation's
// minimum. With no frame, only the minimum is refreshed.
void WindowGeometryController::applyTurnedFrame(const std::optional<QSizeF>& frame) {
    m_given.giveThrough([this] { m_views.window->setMinimumSize(0, 0); });
    if (frame) {
        applyFrameSize(*frame);
    }
    updateMinWindowSize();
    Q_EMIT rotationDidChange();
}

// Decides from the state the window manager granted, not from Qt's belief. For example, if Qt
// holds full screen that was never granted, its state is reset to the granted one, and
// showFullScreen then actually sends a request.
void WindowGeometryController::toggleFullScreen() {
    if (!m_views.window) {
        return;
    }
    const Qt::WindowStates granted = grantedStates();
    // Qt makes no request for a state it holds already, such as one nobody granted.
    if (m_views.window->windowState() != granted) {
        m_views.window->setWindowState(granted);
    }
    if (granted & Qt::WindowFullScreen) {
        m_views.window->showNormal();
    } else {
        m_views.window->showFullScreen();
    }
}

bool WindowGeometryController::isOwnNativeWindow(WId window) const {
    return m_views.window && window == m_views.window->internalWinId();
}

// internalWinId is zero before a native window exists; in that case, or without X11, Qt's own
// window state is used.
Qt::WindowStates WindowGeometryController::grantedStates() const {
    if (!m_views.window) {
        return Qt::WindowNoState;
    }
    const X11WindowManager* x11 = X11WindowManager::instance();
    const WId native = m_views.window->internalWinId();
    return x11 && native ? x11->statesOf(native) : m_views.window->windowState();
}

void WindowGeometryController::handleWindowGeometryEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
            windowDidResize(static_cast<QResizeEvent*>(event));
            break;
        case QEvent::WindowStateChange:
            windowFullScreenDidChange();
            break;
        default:
            break;
    }
}

// A size is managed when the window manager holds a managed state or the size fills the screen.
// For example, with an old size of 300x500 and a minimum of 320x560, a new 320x560 counts as
// raised to the minimum. That size is followed by a request for the last geometry again.
void WindowGeometryController::windowDidResize(QResizeEvent* event) {
    const QSize size = event->size();
    const bool managed = (grantedStates() & kManagedStates) || fillsScreen(size);
    // An older size of the client's own, applied late, or kept by a window manager that did not
    // take the request as it framed the window; Qt raises one below the minimum to that minimum, a
    // size nobody chose. The client asks for its last geometry again, after it.
    const bool raisedToMinimum = event->oldSize().isValid() && size != event->oldSize() &&
                                 size == event->oldSize().expandedTo(m_views.window->minimumSize());
    if ((raisedToMinimum || m_given.isOlderSize(size)) && !managed) {
        giveLastGeometryAgain();
    }
    // A size counts as asked for when it is managed, raised to the minimum, arrives while m_given
    // is giving, is the first size, is unchanged, or is one m_given gave. Only other sizes are
    // taken as the user's.
    bool asked = managed || raisedToMinimum || m_given.isGiving() || !event->oldSize().isValid() ||
                 event->oldSize() == size || m_given.wasGivenSize(size);
    // The windowed size from before letterboxing counts as asked for once when it comes back, then
    // it is forgotten.
    if (m_restoreClientSize && size == *m_restoreClientSize) {
        asked = true;
        m_restoreClientSize.reset();
    }
    // A size arriving while windowed may be the one a turn made in full screen was waiting for, so
    // that turn is tried on the next turn of the event loop.
    if (!managed) {
        m_lastWindowedClientSize = size;
        if (m_turnWhileLetterboxed) {
            QTimer::singleShot(0, this, &WindowGeometryController::applyTurnWhileLetterboxed);
        }
    }
    if (!asked) {
        userDidResize(event->oldSize());
    }
    refreshMainViewConstraintsIfNeeded();
    Q_EMIT frameDidChange();
}

// The client either equals the screen's full geometry or the frame covers the available area both
// ways. For example, a 1918x1019 client with 2x31 decorations fills a 1920x1050 available area.
bool WindowGeometryController::fillsScreen(const QSize& size) const {
    const QScreen* screen = m_views.window->screen();
    if (!screen) {
        return false;
    }
    const QSize area = screen->availableGeometry().size();
    const QSize frame = size + decorationSize();
    return size == screen->geometry().size() ||
           (frame.width() >= area.width() && frame.height() >= area.height());
}

// The request is deferred so that it follows the resize being handled, and it is skipped if a
// managed state has come meanwhile.
void WindowGeometryController::giveLastGeometryAgain() {
    const QPointer<WindowGeometryController> weakSelf(this);
    MainQueue::async([weakSelf] {
        if (weakSelf && weakSelf->m_views.window && !(weakSelf->grantedStates() & kManagedStates)) {
            weakSelf->m_given.giveLastAgain();
        }
    });
}

// The first user size of a live resize chooses the axis from the pointer's position relative to
// the frame's top-left corner. Every user size restarts the settle timer and clears the
// end-of-resize bookkeeping.
void WindowGeometryController::userDidResize(const QSize& oldClientSize) {
    if (!m_state.isWindowLiveResizing) {
        const QRectF frame = frameGeometry();
        const QPointF pointer = QPointF(QCursor::pos()) - frame.topLeft();
        Geometry::beginLiveResize(m_state, Geometry::liveResizeAxisAt(pointer, frame.size()));
    }
    m_liveResizeEnd = {};
    m_liveResizeSettleTimer->start();
    // One answer for all the sizes that arrive before the event loop comes round.
    if (!m_liveResizeAnswerQueued) {
        // The client size before the first size of the batch is kept as the reference for the
        // whole batch.
        m_liveResizeAnswerQueued = true;
        m_clientSizeBeforeAnswer = oldClientSize;
        QTimer::singleShot(0, this, &WindowGeometryController::answerLiveResize);
    }
}

// Client sizes gain the decorations to become frame sizes for WindowGeometry, and the answer loses
// them again, rounded to whole pixels.
QSize WindowGeometryController::liveResizeAnswer(const QSize& proposed, const QSize& before) {
    const Geometry::WindowFacts facts = windowFacts();
    const QSizeF decorations(decorationSize());
    const QSizeF answer = Geometry::constrainedFrameSize(m_state, QSizeF(proposed) + decorations,
                                                         QSizeF(before) + decorations, facts);
    return (answer - decorations).toSize();
}

// Answers the latest size of the batch. A new size is given only when the constrained one differs,
// at the top-left of the given place.
void WindowGeometryController::answerLiveResize() {
    m_liveResizeAnswerQueued = false;
    if (!m_views.window || !m_state.isWindowLiveResizing || (grantedStates() & kManagedStates)) {
        return;
    }
    const QSize client = liveResizeAnswer(m_views.window->size(), m_clientSizeBeforeAnswer);
    if (client != m_views.window->size()) {
        m_given.give(QRect(m_given.place().topLeft(), client));
    }
}

// The timer is restarted until the button is up and the window manager's size has settled, and
// only then does the live resize end.
void WindowGeometryController::liveResizeWentQuiet() {
    // While the user holds the button the window manager may resize on, however still the pointer.
    if (isPointerButtonDown() || (m_views.window && !liveResizeSizeSettled())) {
        m_liveResizeSettleTimer->start();
        return;
    }
    windowDidEndLiveResize();
}

// Once an answer has been asked for, the size is settled when the server's size matches Qt's.
// Otherwise the check waits up to kQuietPeriodsForAnswer periods, 10 x 150 ms = 1.5 s. When that
// time runs out, or before any ask, Qt's size is brought to the server's. The answer for that size
// is then requested at most once.
bool WindowGeometryController::liveResizeSizeSettled() {
    if (grantedStates() & kManagedStates) {
        return true;
    }
    // A window manager may drop what the client asks while it resizes the window itself.
    const QSize onServer = WindowFrame::of(m_views.window).insideGeometry().size();
    if (m_liveResizeEnd.asked) {
        if (onServer == m_views.window->size()) {
            return true;
        }
        if (++m_liveResizeEnd.unansweredPeriods < kQuietPeriodsForAnswer) {
            return false;
        }
    }
    // Laid out for the size the window has, then its answer asked once more, where the window is.
    const QPoint place = m_given.place().topLeft();
    if (onServer != m_views.window->size()) {
        m_given.give(QRect(place, onServer));
    }
    const QSize answer = liveResizeAnswer(onServer, onServer);
    if (m_liveResizeEnd.asked || answer == onServer) {
        return true;
    }
    m_liveResizeEnd.asked = true;
    m_given.give(QRect(place, answer));
    return false;
}

// The view refresh that was skipped during the live resize runs here, after the state has left it.
void WindowGeometryController::windowDidEndLiveResize() {
    m_liveResizeSettleTimer->stop();
    m_liveResizeEnd = {};
    Geometry::endLiveResize(m_state);
    refreshMainViewConstraintsIfNeeded();
    Q_EMIT liveResizeDidEnd();
}

// The pending turn is applied only outside letterboxing, for a window that does not fill the
// screen and whose size the server and Qt agree on. std::exchange clears the pending turn, so it
// is applied exactly once.
void WindowGeometryController::applyTurnWhileLetterboxed() {
    // Once the window manager has given the window a size of its own, as the server and Qt have
    // it, whichever tells first.
    if (!m_turnWhileLetterboxed || !m_views.window || m_isLetterboxed) {
        return;
    }
    const QSize windowed = m_views.window->size();
    if (fillsScreen(windowed) ||
        WindowFrame::of(m_views.window).insideGeometry().size() != windowed) {
        return;
    }
    Geometry::WindowFacts facts = windowFacts();
    // The frame is taken from the windowed client size just checked, not from the facts' own
    // reading.
    facts.frameSize = QSizeF(windowed + decorationSize());
    const QSizeF frame = Geometry::frameAfterTurn(
        m_state, *std::exchange(m_turnWhileLetterboxed, std::nullopt), windowedVideoSize(), facts);
    applyTurnedFrame(frame);
}

// A maximised window is letterboxed just as a full-screen one is.
bool WindowGeometryController::windowStateLetterboxes() const {
    return grantedStates() & (Qt::WindowFullScreen | Qt::WindowMaximized);
}

// Acts only when letterboxing actually changes, since both X11 notices and Qt events lead here.
void WindowGeometryController::windowFullScreenDidChange() {
    const bool letterboxed = windowStateLetterboxes();
    if (letterboxed == m_isLetterboxed) {
        return;
    }
    m_isLetterboxed = letterboxed;
    if (letterboxed && m_state.isWindowLiveResizing) {
        windowDidEndLiveResize();
    }
    if (letterboxed) {
        // The recorded video is described with the orientation it was laid out for, which a later
        // turn may have changed. With no recorded video, the present orientation is used.
        const bool laidOut = !m_lastWindowedVideoSize.isEmpty();
        Geometry::enterFullScreen(m_state, windowedVideoSize(),
                                  laidOut ? m_lastWindowedVideoLandscape : m_state.isLandscape);
        if (m_lastWindowedClientSize.isValid()) {
            m_restoreClientSize = m_lastWindowedClientSize;
        }
    } else {
        // Holds the orientation from before full screen when the video turned meanwhile; the
        // windowed frame is turned once a windowed size arrives.
        m_turnWhileLetterboxed = Geometry::exitFullScreen(m_state);
    }
    updateMainViewConstraints();
    // Tried at once as well, in case the windowed size is already in place.
    applyTurnWhileLetterboxed();
    Q_EMIT frameDidChange();
}
