#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QWindow>

#include <chrono>
#include <optional>

struct xcb_connection_t;

// What a window manager on X does with the client's top-level windows, asked on Qt's own
// connection as the server has it: the frame it puts around each, the states it gives each, and
// where the server has each.
//
// A window manager that tells frames sets _NET_FRAME_EXTENTS on each window it frames, and, asked
// with _NET_REQUEST_FRAME_EXTENTS, on one it has yet to frame: the frame it will give. Qt reads a
// window's frame once and keeps it until the window is next reconfigured, so each change is heard
// here (PropertyNotify on the window) as the server tells it.
//
// Qt takes a window's state as asked the moment it asks, and hears the window manager's word in
// _NET_WM_STATE only where it differs from the state Qt last heard from it: a state nobody grants
// stays Qt's, and one granted after Qt took it is never told. So the states are read here, and
// each change heard. GUI thread only.
class X11WindowManager final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The one instance while the application runs on X; none elsewhere.
    static X11WindowManager* instance();

    // Whether a window manager runs that tells frames: the window its check names names itself,
    // and its supported list holds _NET_FRAME_EXTENTS. Asked anew each time, as one may start
    // after the client.
    bool windowManagerTellsFrames() const;
    // The frame the window's property tells; none while it is unset or malformed.
    std::optional<QMargins> frameOf(WId window) const;
    // Asks the window manager for the frame it will give `window`, which it has yet to frame, and
    // waits up to `limit` for the answer; none when it does not answer in time. None at once
    // where no window manager takes the question, and where the one running now (by its check
    // window) left an earlier question unanswered: it is asked again only once it answers that
    // one after all, or once a window manager takes the screen anew.
    std::optional<QMargins> askFrameOf(WId window, std::chrono::milliseconds limit);
    // Where the server has the window's inside now, in root coordinates; none for a window it
    // no longer has.
    std::optional<QRect> insideOf(WId window) const;
    // The states the window manager gives the window now: full screen, maximised (both ways) and
    // minimised (hidden), as its _NET_WM_STATE holds them. None where no window manager runs:
    // nobody grants a state there, and Qt writes its wish into the property of a window it has yet
    // to map.
    Qt::WindowStates statesOf(WId window) const;
    // Whether a button of the pointer is down on the server now. While a window manager moves or
    // resizes a window, it holds the pointer, and the client hears none of its buttons.
    bool isPointerButtonDown() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // The window manager set the window's frame anew.
    void frameChanged(WId window);
    // The window manager changed the window's states.
    void statesChanged(WId window);
    // The server moved or resized the window, as Qt may not tell: Qt reports no size it holds
    // already.
    void configured(WId window);

private:
    explicit X11WindowManager(xcb_connection_t* connection);

    // A question the window manager left unanswered: its check window and the window asked of.
    struct Unanswered {
        quint32 windowManager;
        WId window;
    };

    quint32 atom(const char* name) const;
    std::optional<quint32> checkWindow(WId window) const;
    // The check window of the window manager running now: the root's, when it names itself.
    std::optional<quint32> runningWindowManager() const;
    bool isSupportedByWindowManager(quint32 name) const;
    void hearPropertyChange(quint32 window, quint32 property);

    xcb_connection_t* m_connection;
    quint32 m_frameExtents;
    quint32 m_requestFrameExtents;
    quint32 m_supportingCheck;
    quint32 m_supported;
    quint32 m_state;
    quint32 m_fullScreen;
    quint32 m_maximisedVertically;
    quint32 m_maximisedHorizontally;
    quint32 m_hidden;
    std::optional<Unanswered> m_unanswered;
};
