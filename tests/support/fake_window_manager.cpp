// A window manager for the tests' X servers that tells frames it never draws: it takes the
// screen as a window manager does (the root's check window, the supported list), maps and
// configures every window as asked, and sets a frame in each window's _NET_FRAME_EXTENTS before
// mapping it. Run as `fake_window_manager big` it tells a frame of 5000 on each side, also in
// answer to _NET_REQUEST_FRAME_EXTENTS; as `fake_window_manager silent` it tells an ordinary
// frame once it maps a window and never answers that request; as `fake_window_manager late` it
// tells an ordinary frame, answers that request, and does what a window asks of its place and
// size in order, each 300 ms after it came or after the one before was done, as a busy one may.
// Ends with the X server.
#include <xcb/xcb.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <thread>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

struct Frame {
    uint32_t left, right, top, bottom;
};

constexpr Frame kBigFrame{5000, 5000, 5000, 5000};
constexpr Frame kOrdinaryFrame{4, 4, 24, 4};
constexpr std::chrono::milliseconds kLateBy{300};

enum class Mode { big, silent, late };

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

class FakeWindowManager {
public:
    FakeWindowManager(xcb_connection_t* connection, Mode mode)
        : m_connection(connection),
          m_mode(mode),
          m_root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
          m_frameExtents(atom(connection, "_NET_FRAME_EXTENTS")),
          m_requestFrameExtents(atom(connection, "_NET_REQUEST_FRAME_EXTENTS")) {}

    // Takes the screen: fails where another window manager has it.
    bool takeScreen() {
        const uint32_t events =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const std::unique_ptr<xcb_generic_error_t, FreeReply> refused(
            xcb_request_check(m_connection, xcb_change_window_attributes_checked(
                                                m_connection, m_root, XCB_CW_EVENT_MASK, &events)));
        if (refused) {
            return false;
        }
        const xcb_atom_t check = atom(m_connection, "_NET_SUPPORTING_WM_CHECK");
        const xcb_window_t checkWindow = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, checkWindow, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::array<xcb_atom_t, 4> supported{atom(m_connection, "_NET_SUPPORTED"), check,
                                                  m_frameExtents, m_requestFrameExtents};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root,
                            atom(m_connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                            uint32_t(supported.size()), supported.data());
        // The check window names itself last: from then on the screen is taken.
        for (const xcb_window_t window : {checkWindow, m_root}) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, check, XCB_ATOM_WINDOW,
                                32, 1, &checkWindow);
        }
        return xcb_flush(m_connection) > 0;
    }

    // Until the server goes away.
    void run() {
        pollfd server{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (xcb_connection_has_error(m_connection) == 0) {
            while (auto* event = xcb_poll_for_event(m_connection)) {
                const std::unique_ptr<xcb_generic_event_t, FreeReply> held(event);
                handle(*event);
            }
            configureWhenDue();
            xcb_flush(m_connection);
            ::poll(&server, 1, m_late.empty() ? -1 : int(untilDue().count()));
        }
    }

private:
    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & ~0x80) {
            case XCB_MAP_REQUEST: {
                const auto& request = reinterpret_cast<const xcb_map_request_event_t&>(event);
                tellFrame(request.window, frame());
                xcb_map_window(m_connection, request.window);
                break;
            }
            case XCB_CONFIGURE_REQUEST: {
                const auto& request = reinterpret_cast<const xcb_configure_request_event_t&>(event);
                if (m_mode == Mode::late) {
                    holdBack(request);
                } else {
                    configure(request);
                }
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
                if (message.type == m_requestFrameExtents && m_mode != Mode::silent) {
                    tellFrame(message.window, frame());
                }
                break;
            }
            default:
                break;
        }
    }

    Frame frame() const { return m_mode == Mode::big ? kBigFrame : kOrdinaryFrame; }

    std::chrono::milliseconds untilDue() const {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(m_late.front().due - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    void holdBack(const xcb_configure_request_event_t& request) {
        const Clock::time_point after = m_late.empty() ? Clock::now() : m_late.back().due;
        m_late.push_back({std::max(after, Clock::now()) + kLateBy, request});
    }

    void configureWhenDue() {
        while (!m_late.empty() && untilDue().count() == 0) {
            configure(m_late.front().request);
            m_late.pop_front();
        }
    }

    void tellFrame(xcb_window_t window, const Frame& frame) {
        const std::array<uint32_t, 4> sides{frame.left, frame.right, frame.top, frame.bottom};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_frameExtents,
                            XCB_ATOM_CARDINAL, 32, uint32_t(sides.size()), sides.data());
    }

    // Whatever the window asks for, in the order the protocol lists the values.
    void configure(const xcb_configure_request_event_t& request) {
        std::array<uint32_t, 7> values{};
        uint16_t mask = 0;
        int count = 0;
        const auto add = [&](uint16_t bit, uint32_t value) {
            if (request.value_mask & bit) {
                mask |= bit;
                values[count++] = value;
            }
        };
        add(XCB_CONFIG_WINDOW_X, uint32_t(int32_t(request.x)));
        add(XCB_CONFIG_WINDOW_Y, uint32_t(int32_t(request.y)));
        add(XCB_CONFIG_WINDOW_WIDTH, request.width);
        add(XCB_CONFIG_WINDOW_HEIGHT, request.height);
        add(XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width);
        add(XCB_CONFIG_WINDOW_SIBLING, request.sibling);
        add(XCB_CONFIG_WINDOW_STACK_MODE, request.stack_mode);
        xcb_configure_window(m_connection, request.window, mask, values.data());
    }

    xcb_connection_t* m_connection;
    Mode m_mode;
    // Requests of a place or size held back, each with when it is done.
    struct HeldBack {
        Clock::time_point due;
        xcb_configure_request_event_t request;
    };
    std::deque<HeldBack> m_late;
    xcb_window_t m_root;
    xcb_atom_t m_frameExtents;
    xcb_atom_t m_requestFrameExtents;
};

}  // namespace

int main(int argc, char* argv[]) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "big" && mode != "silent" && mode != "late") {
        std::fprintf(stderr, "usage: fake_window_manager big|silent|late\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "fake_window_manager: no X server\n");
        xcb_disconnect(connection);
        return 1;
    }
    FakeWindowManager manager(connection, mode == "big"      ? Mode::big
                                          : mode == "silent" ? Mode::silent
                                                             : Mode::late);
    // A window manager that was just replaced may hold the screen a moment longer.
    constexpr int kTries = 200;
    bool taken = manager.takeScreen();
    for (int tried = 1; !taken && tried < kTries; ++tried) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        taken = manager.takeScreen();
    }
    if (!taken) {
        std::fprintf(stderr, "fake_window_manager: another window manager has the screen\n");
        xcb_disconnect(connection);
        return 1;
    }
    manager.run();
    xcb_disconnect(connection);
    return 0;
}
