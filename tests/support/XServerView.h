#pragma once

// What an X server has of the client's windows, read on connections of the test's own.

#include "devicewindow/WindowFrame.h"

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <xcb/xcb.h>

inline QString describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t interned = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    return interned;
}

// The test's own connection to the X server, which reads windows as the server has them, not as
// the client believes them to be.
class ServerView {
public:
    ServerView() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (isOpen()) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            m_frameExtents = internAtom(m_connection, "_NET_FRAME_EXTENTS");
            m_state = internAtom(m_connection, "_NET_WM_STATE");
        }
    }
    ~ServerView() { xcb_disconnect(m_connection); }
    ServerView(const ServerView&) = delete;
    ServerView& operator=(const ServerView&) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    QRect screen() const { return geometry(m_root).value_or(QRect()); }

    // The window's frame once the window manager framed the shown window: its inside on the
    // root, widened by its _NET_FRAME_EXTENTS.
    std::optional<QRect> frameOf(const QWidget* window) const {
        const std::optional<QRect> inside = insideOf(window);
        const std::optional<QMargins> frame = extentsOf(nativeOf(window));
        if (!inside || !frame) {
            return std::nullopt;
        }
        return inside->marginsAdded(*frame);
    }

    // Framed, the client told so, and where the client last put it: the server has done what
    // the client asked.
    bool hasSettled(QWidget* window) const {
        return frameOf(window) && WindowFrame::of(window).isFramed() &&
               insideOf(window) == window->geometry();
    }

    // Left, right, top, bottom, as the window manager tells them; none before it framed it.
    std::optional<QMargins> extentsOf(const QWidget* window) const {
        return extentsOf(nativeOf(window));
    }

    // The window that has the keyboard.
    xcb_window_t focusedWindow() const {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t focused = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return focused;
    }

    // Whether a window manager runs: the root names its check window.
    bool hasWindowManager() const {
        return !atoms(m_root, internAtom(m_connection, "_NET_SUPPORTING_WM_CHECK")).isEmpty();
    }

    // Whether the window manager gave the window a state, as `_NET_WM_STATE` holds it.
    bool hasState(const QWidget* window, const char* state) const {
        return atoms(nativeOf(window), m_state).contains(internAtom(m_connection, state));
    }
    // Full screen, or maximised both ways.
    bool hasState(const QWidget* window, Qt::WindowState state) const {
        return state == Qt::WindowFullScreen ? hasState(window, "_NET_WM_STATE_FULLSCREEN")
                                             : hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                                                   hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // Asks the window manager to give the window `state`, or take it away, as a pager or the
    // window manager's own title bar does: the client asked nothing.
    void askState(const QWidget* window, Qt::WindowState state, bool given) {
        const bool fullScreen = state == Qt::WindowFullScreen;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = nativeOf(window);
        message.type = m_state;
        message.data.data32[0] = given ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
        message.data.data32[1] = internAtom(
            m_connection, fullScreen ? "_NET_WM_STATE_FULLSCREEN" : "_NET_WM_STATE_MAXIMIZED_VERT");
        message.data.data32[2] = fullScreen
                                     ? xcb_atom_t(XCB_ATOM_NONE)
                                     : internAtom(m_connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
        message.data.data32[3] = 2;  // from a pager
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // The window's inside on the root while it is shown.
    std::optional<QRect> insideOf(const QWidget* window) const {
        const xcb_window_t id = nativeOf(window);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, id), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        const std::optional<QRect> own = geometry(id);
        if (!viewable || !own) {
            return std::nullopt;
        }
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr);
        if (!place) {
            return std::nullopt;
        }
        const QRect inside(place->dst_x, place->dst_y, own->width(), own->height());
        std::free(place);
        return inside;
    }

private:
    // The native window Qt shows the top-level `window` in now: the widget's own id may still be
    // the one of a native window Qt made again since.
    static xcb_window_t nativeOf(const QWidget* window) {
        const QWindow* handle = window->windowHandle();
        return xcb_window_t(handle ? handle->winId() : window->winId());
    }

    // The 32-bit values of a property: atoms, or windows.
    QList<quint32> atoms(xcb_window_t window, xcb_atom_t property) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        QList<quint32> values;
        if (reply && reply->format == 32) {
            const auto* each = static_cast<const quint32*>(xcb_get_property_value(reply));
            values = QList<quint32>(each, each + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    std::optional<QRect> geometry(xcb_window_t window) const {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!reply) {
            return std::nullopt;
        }
        const QRect rect(reply->x, reply->y, reply->width, reply->height);
        std::free(reply);
        return rect;
    }

    std::optional<QMargins> extentsOf(xcb_window_t window) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4),
            nullptr);
        std::optional<QMargins> extents;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            extents = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        std::free(reply);
        return extents;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_frameExtents = XCB_ATOM_NONE;
    xcb_atom_t m_state = XCB_ATOM_NONE;
};

// The questions for a window's frame (_NET_REQUEST_FRAME_EXTENTS) that reach the root, where a
// window manager takes them, as a connection of the test's own hears them too.
class FrameQuestions {
public:
    FrameQuestions() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (!isOpen()) {
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &events);
        m_question = internAtom(m_connection, "_NET_REQUEST_FRAME_EXTENTS");
    }
    ~FrameQuestions() { xcb_disconnect(m_connection); }
    FrameQuestions(const FrameQuestions&) = delete;
    FrameQuestions& operator=(const FrameQuestions&) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    // How many were asked since this connection was made, as far as it has heard.
    int count() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            constexpr uint8_t kSentFlag = 0x80;
            if ((event->response_type & ~kSentFlag) == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t*>(event)->type == m_question) {
                ++m_count;
            }
            std::free(event);
        }
        return m_count;
    }

private:
    xcb_connection_t* m_connection;
    xcb_atom_t m_question = XCB_ATOM_NONE;
    int m_count = 0;
};
