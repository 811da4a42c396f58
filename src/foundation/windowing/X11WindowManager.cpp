/*
 * Reads EWMH properties over Qt's own XCB connection to answer about the window manager and
 * top-level windows, and turns property and configure notices from Qt's native event stream into
 * signals. A window manager counts as running only while its check window names itself, and the
 * supported-atom, state and frame-request paths ask that first. askFrameOf requests frame extents
 * and polls the property until it appears or the limit passes. A timeout is kept in m_unanswered
 * so the same window manager is not waited on again, and hearPropertyChange clears it on a late
 * frame or a new check window on the root.
 */
#include "foundation/windowing/X11WindowManager.h"

#include <QDeadlineTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

namespace {

// XCB hands replies back in memory the caller frees with free; ReplyPointer does that on every
// return path.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// How often a window manager's answer is looked for while it is awaited.
constexpr std::chrono::milliseconds kAnswerPoll{1};

xcb_window_t rootOf(xcb_connection_t* connection) {
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The first screen's root; XCB_NONE when the setup lists no screens.
    return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

ReplyPointer<xcb_get_property_reply_t> readProperty(xcb_connection_t* connection,
                                                    xcb_window_t window, xcb_atom_t name,
                                                    xcb_atom_t type, uint32_t length) {
    // Length counts 32-bit units from offset 0, the property is not deleted, and a failed request
    // yields a null reply, which every caller checks.
    return ReplyPointer<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr));
}

}  // namespace

X11WindowManager* X11WindowManager::instance() {
    // Runs once per process: a null made when there is no application, no X11 interface or a
    // platform other than xcb is what every later call returns.
    static X11WindowManager* extents = [] {
        const auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection() ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            return static_cast<X11WindowManager*>(nullptr);
        }
        // Parented to the application and installed as its native event filter, so it hears the
        // root's property changes.
        auto* made = new X11WindowManager(x11->connection());
        qGuiApp->installNativeEventFilter(made);
        return made;
    }();
    return extents;
}

// Each atom is interned with its own round trip to the server here.
X11WindowManager::X11WindowManager(xcb_connection_t* connection)
    : QObject(qGuiApp),
      m_connection(connection),
      m_frameExtents(atom("_NET_FRAME_EXTENTS")),
      m_requestFrameExtents(atom("_NET_REQUEST_FRAME_EXTENTS")),
      m_supportingCheck(atom("_NET_SUPPORTING_WM_CHECK")),
      m_supported(atom("_NET_SUPPORTED")),
      m_state(atom("_NET_WM_STATE")),
      m_fullScreen(atom("_NET_WM_STATE_FULLSCREEN")),
      m_maximisedVertically(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
      m_maximisedHorizontally(atom("_NET_WM_STATE_MAXIMIZED_HORZ")),
      m_hidden(atom("_NET_WM_STATE_HIDDEN")) {
    // A window manager that takes the screen names its check window on the root anew: heard as a
    // change of the root's properties, added to what Qt's own connection hears of the root.
    const xcb_window_t root = rootOf(m_connection);
    const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, root),
                                        nullptr));
    // The root's current mask for this connection is kept, since Qt selects its own events on the
    // same connection and setting only the property bit would replace them.
    const uint32_t events =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &events);
}

quint32 X11WindowManager::atom(const char* name) const {
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : quint32(XCB_ATOM_NONE);
}

std::optional<quint32> X11WindowManager::checkWindow(WId window) const {
    const auto reply =
        readProperty(m_connection, xcb_window_t(window), m_supportingCheck, XCB_ATOM_WINDOW, 1);
    // The property must be exactly one 32-bit window id.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != sizeof(xcb_window_t)) {
        return std::nullopt;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool X11WindowManager::windowManagerTellsFrames() const {
    return isSupportedByWindowManager(m_frameExtents);
}

std::optional<quint32> X11WindowManager::runningWindowManager() const {
    const std::optional<quint32> check = checkWindow(rootOf(m_connection));
    // A check window left behind by a window manager that is gone no longer names itself.
    if (!check || checkWindow(*check) != check) {
        return std::nullopt;
    }
    return check;
}

bool X11WindowManager::isSupportedByWindowManager(quint32 name) const {
    if (!runningWindowManager()) {
        return false;
    }
    // Up to 4096 atoms, since the length is in 32-bit units.
    constexpr uint32_t kAtomsAtMost = 4096;
    const auto supported =
        readProperty(m_connection, rootOf(m_connection), m_supported, XCB_ATOM_ATOM, kAtomsAtMost);
    if (!supported || supported->type != XCB_ATOM_ATOM || supported->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    // The value length is in bytes, so it is divided by an atom's size.
    const int count = xcb_get_property_value_length(supported.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, name) != atoms + count;
}

std::optional<QMargins> X11WindowManager::frameOf(WId window) const {
    const auto reply =
        readProperty(m_connection, xcb_window_t(window), m_frameExtents, XCB_ATOM_CARDINAL, 4);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 4 * int(sizeof(uint32_t))) {
        return std::nullopt;
    }
    // Left, right, top, bottom; a frame is never wider than a window can be.
    const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    constexpr uint32_t kSideAtMost = 32767;
    for (int side = 0; side < 4; ++side) {
        if (sides[side] > kSideAtMost) {
            return std::nullopt;
        }
    }
    // QMargins takes left, top, right, bottom: extents 2, 2, 30, 4 give QMargins(2, 30, 2, 4).
    return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
}

std::optional<QMargins> X11WindowManager::askFrameOf(WId window, std::chrono::milliseconds limit) {
    const std::optional<quint32> windowManager = runningWindowManager();
    // Refused while the window manager that last timed out is still the running one, so callers do
    // not wait out the limit for it again.
    if (!windowManager || (m_unanswered && m_unanswered->windowManager == *windowManager) ||
        !isSupportedByWindowManager(m_requestFrameExtents)) {
        return std::nullopt;
    }
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = xcb_window_t(window);
    request.type = m_requestFrameExtents;
    // Sent to the root with both substructure masks, where the window manager listens for client
    // requests; the flush sends it before polling starts.
    xcb_send_event(m_connection, 0, rootOf(m_connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(m_connection);
    // The answer is a property the window manager sets; Qt's own reader takes the events, so the
    // property itself is looked at until it is there.
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // Checked before the deadline, so a frame already set returns at once even with a zero
        // limit.
        if (std::optional<QMargins> frame = frameOf(window)) {
            return frame;
        }
        if (deadline.hasExpired()) {
            // Records which window manager and window went unanswered; hearPropertyChange clears
            // it.
            m_unanswered = Unanswered{*windowManager, window};
            return std::nullopt;
        }
        std::this_thread::sleep_for(kAnswerPoll);
    }
}

std::optional<QRect> X11WindowManager::insideOf(WId window) const {
    const auto id = xcb_window_t(window);
    const ReplyPointer<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr));
    // The window's origin translated to root coordinates gives its place; geometry gives its
    // inside size without the border.
    const ReplyPointer<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, id, rootOf(m_connection), 0, 0),
        nullptr));
    if (!size || !place) {
        return std::nullopt;
    }
    return QRect(place->dst_x, place->dst_y, size->width, size->height);
}

Qt::WindowStates X11WindowManager::statesOf(WId window) const {
    // Without a running window manager the state property may be left over, so no state is
    // reported.
    if (!runningWindowManager()) {
        return Qt::WindowNoState;
    }
    constexpr uint32_t kStatesAtMost = 64;
    const auto reply =
        readProperty(m_connection, xcb_window_t(window), m_state, XCB_ATOM_ATOM, kStatesAtMost);
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) {
        return Qt::WindowNoState;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    const auto holds = [&](xcb_atom_t state) {
        return std::find(atoms, atoms + count, state) != atoms + count;
    };
    Qt::WindowStates states = Qt::WindowNoState;
    states.setFlag(Qt::WindowFullScreen, holds(m_fullScreen));
    // Maximised only when both directions are; one alone counts as no maximised state.
    states.setFlag(Qt::WindowMaximized,
                   holds(m_maximisedVertically) && holds(m_maximisedHorizontally));
    states.setFlag(Qt::WindowMinimized, holds(m_hidden));
    return states;
}

bool X11WindowManager::isPointerButtonDown() const {
    const ReplyPointer<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
        m_connection, xcb_query_pointer(m_connection, rootOf(m_connection)), nullptr));
    constexpr uint16_t kButtons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                  XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                  XCB_KEY_BUT_MASK_BUTTON_5;
    // False also when the pointer query gets no reply.
    return pointer && (pointer->mask & kButtons) != 0;
}

bool X11WindowManager::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event sent by another client; masking it lets sent
    // notices through as well.
    constexpr uint8_t kSentFlag = 0x80;
    if ((event->response_type & ~kSentFlag) == XCB_PROPERTY_NOTIFY) {
        const auto* notice = static_cast<const xcb_property_notify_event_t*>(message);
        hearPropertyChange(notice->window, notice->atom);
    }
    if ((event->response_type & ~kSentFlag) == XCB_CONFIGURE_NOTIFY) {
        Q_EMIT configured(WId(static_cast<const xcb_configure_notify_event_t*>(message)->window));
    }
    // Never consumes an event, so Qt still handles each one.
    return false;
}

void X11WindowManager::hearPropertyChange(quint32 window, quint32 property) {
    // Another window manager, or the same one started again (its check window may even have the
    // same number): it is asked again.
    if (property == m_supportingCheck && window == rootOf(m_connection)) {
        m_unanswered.reset();
    }
    if (property == m_frameExtents) {
        // A late answer: this window manager answers, only slowly.
        if (m_unanswered && m_unanswered->window == WId(window)) {
            m_unanswered.reset();
        }
        // Emitted for every window whose frame extents change, not only the ones asked about.
        Q_EMIT frameChanged(WId(window));
    }
    if (property == m_state) {
        Q_EMIT statesChanged(WId(window));
    }
}
