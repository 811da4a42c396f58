#pragma once

#include "devicewindow/GivenGeometries.h"
#include "devicewindow/WindowGeometry.h"
#include "sdk/KXRotationObc.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QVariantMap>
#include <QWindow>

#include <functional>
#include <optional>

class CloudPhoneCommunicator;
class QEvent;
class QResizeEvent;
class QTimer;
class SettingsManager;
struct DeviceIdentity;
struct DeviceWindowViews;

// The sizes of one device window: the initial size, the user's live resizes, rotations,
// full screen and the aspect-ratio command, worked out by the pure `WindowGeometry` and applied
// to the window and its video view. It hears the window's resize and state events from the
// window controller. What others redraw after a change leaves as signals. GUI thread only.
class WindowGeometryController : public QObject {
    Q_OBJECT

public:
    // A 332.5-wide video area at 9:16 plus the right and bottom strips.
    static constexpr QSizeF kInitialContentSize{372.5, 621.1111111111111};
    static constexpr QPoint kInitialContentOrigin{100, 100};

    // `isKeyMappingPanelVisible` tells whether the side panel takes room now.
    WindowGeometryController(const DeviceWindowViews& views, const DeviceIdentity& identity,
                             SettingsManager& settings, CloudPhoneCommunicator& communicator,
                             std::function<bool()> isKeyMappingPanelVisible,
                             int visibleRightButtons, QObject* parent = nullptr);
    ~WindowGeometryController() override;

    // Where the window's frame starts for a frame size, as its placement has it.
    using FramePlace = std::function<QPointF(const QSizeF& frameSize)>;

    // The size setting's frame if it holds a usable number, else the built-in content size,
    // within the screen by the frame the window will have.
    void applyInitialSize();
    void updateMinWindowSize();
    // The window's frame now, decorations included.
    QSizeF frameSize() const;
    QRectF frameGeometry() const;
    // The window's placement: its frame fitted to its screen and put where `place` says, now and,
    // as the placement's last step, once more when the window manager first tells the frame,
    // unless the window was moved or resized meanwhile.
    void placeFrame(FramePlace place);
    // Sets the window to a frame size, fitted to the free area of its screen, with its bottom-left
    // corner kept unless the frame would leave that area: it then moves by the least distance
    // that brings the frame inside.
    void applyFrameSize(const QSizeF& frame);
    void updateMainViewConstraints();
    // An "aspectRatioCommand" notice: taken when addressed to this device or to all.
    void applyAspectRatioCommand(const QVariantMap& userInfo);
    void setRotation(bool landscape, qreal rotation, bool rotatePlayer);
    void applyDeviceOrientation(KXRotationObc rotation);
    void toggleFullScreen();
    // A resize or state change of the window.
    void handleWindowGeometryEvent(QEvent* event);

    qreal currentAspectRatio() const { return m_state.currentAspectRatio; }
    qreal currentRotation() const { return m_state.currentRotation; }
    bool isLandscape() const { return m_state.isLandscape; }
    bool isWindowLiveResizing() const { return m_state.isWindowLiveResizing; }
    bool hasUserResizedWindow() const { return m_state.hasUserResizedWindow; }
    // Full screen or maximised: the window manager chose the size, and the video is letterboxed
    // at the sizes captured as the window entered that state.
    bool isLetterboxed() const { return m_isLetterboxed; }
    // After a reconnect or a switch of device the next orientation turns the player, changed or
    // not.
    bool shouldSyncCloudPhoneRotationAfterReconnect() const {
        return m_state.shouldSyncCloudPhoneRotationAfterReconnect;
    }
    void setShouldSyncCloudPhoneRotationAfterReconnect() {
        m_state.shouldSyncCloudPhoneRotationAfterReconnect = true;
    }

Q_SIGNALS:
    // The window took another size, by a resize or by entering or leaving full screen.
    void frameDidChange();
    // The video turned; the window may have taken another size.
    void rotationDidChange();
    // The user's resize settled.
    void liveResizeDidEnd();

private Q_SLOTS:
    void answerLiveResize();
    // No new size for the settling time: the live resize ends once the size has settled.
    void liveResizeWentQuiet();

private:
    std::optional<QSizeF> initialContentSize();
    WindowGeometry::WindowFacts windowFacts() const;
    QMargins frameMargins() const;
    QSize decorationSize() const;
    // Learns the frame the window will have before it is first shown, and hears it told.
    void prepareWindowFrame();
    // One step of the placement: the frame fitted to the screen, then put where it says.
    void placeWindow();
    void moveFrameTo(const QPointF& origin);
    // The frame moved by the least distance that brings it within the free area of its screen.
    QRectF keptWithinScreen(const QRectF& frame) const;
    void windowWasFramed();
    QSize contentExtras() const;
    QSizeF currentVideoSize() const;
    // The video as last laid out for a size of the window's own, else as now.
    QSizeF windowedVideoSize() const;
    // Gives the content the built-in initial size, whatever the toolbar adds above it, within the
    // screen.
    void applyInitialContentSize();
    void refreshMainViewConstraintsIfNeeded();
    void resizeWindowForAspectRatio();
    void applyRotationChange(const WindowGeometry::RotationChange& change);
    // The frame a turn gives the window, where the window manager does not choose its size.
    void applyTurnedFrame(const std::optional<QSizeF>& frame);
    void windowDidResize(QResizeEvent* event);
    // A size a window manager gives as it makes the window full screen or maximised, which it may
    // tell before the state: its screen's, or with the frame its screen's free area.
    bool fillsScreen(const QSize& size) const;
    // Once the event loop comes round, the window set to the last geometry the controller gave it,
    // should it be elsewhere.
    void giveLastGeometryAgain();
    void userDidResize(const QSize& oldClientSize);
    // The size the aspect keeps closest to a proposed inside size.
    QSize liveResizeAnswer(const QSize& proposed, const QSize& before);
    // Whether the window's size on the server and its layout agree, keeping the aspect where the
    // window manager allows it; false while an answer asked once more is awaited.
    bool liveResizeSizeSettled();
    void windowDidEndLiveResize();
    // The states the window manager gave the window: on X, as the server has them, not as Qt
    // asked for them; elsewhere Qt's.
    Qt::WindowStates grantedStates() const;
    // Whether `window` is the native window Qt holds for the device window now.
    bool isOwnNativeWindow(WId window) const;
    bool windowStateLetterboxes() const;
    // The window entered or left full screen or the maximised state.
    void windowFullScreenDidChange();
    // A turn made while full screen or maximised, as made in the window given its size back.
    void applyTurnWhileLetterboxed();

    const DeviceWindowViews& m_views;
    const DeviceIdentity& m_identity;
    SettingsManager& m_settings;
    CloudPhoneCommunicator& m_communicator;
    std::function<bool()> m_isKeyMappingPanelVisible;
    int m_visibleRightButtons;

    WindowGeometry::State m_state;
    bool m_isUpdatingMainViewConstraints = false;
    bool m_pendingMainViewConstraintRefresh = false;
    bool m_isLetterboxed = false;
    // The orientation the window had as it became full screen or maximised, when the video turned
    // before it left that state and the window has yet to turn.
    std::optional<bool> m_turnWhileLetterboxed;
    std::optional<QSize> m_restoreClientSize;
    QSize m_lastWindowedClientSize;
    // The video as last laid out for a size of the window's own, and its orientation then.
    QSizeF m_lastWindowedVideoSize;
    bool m_lastWindowedVideoLandscape = false;
    bool m_liveResizeAnswerQueued = false;
    QSize m_clientSizeBeforeAnswer;
    // After the user's live resize: its answer asked once more, and the quiet periods since.
    struct LiveResizeEnd {
        bool asked = false;
        int unansweredPeriods = 0;
    };
    LiveResizeEnd m_liveResizeEnd;
    QTimer* m_liveResizeSettleTimer = nullptr;
    FramePlace m_framePlace;
    // Resizes the controller makes itself are no user's live resize.
    GivenGeometries m_given;
};
