#pragma once

#include <QPoint>

#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

// The test's own connection to the X server, whose fake events reach the windows as a keyboard's
// and a mouse's do: keys the window with the input focus, the pointer's buttons the window under
// it. Each is done once the server has done it, and the client reads nothing meanwhile.
class XFakeInput {
public:
    XFakeInput() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XFakeInput() { xcb_disconnect(m_connection); }
    XFakeInput(const XFakeInput&) = delete;
    XFakeInput& operator=(const XFakeInput&) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    // On: the server repeats held keys, at its own delay and rate.
    bool setAutoRepeat(bool on) {
        const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
        xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_change_keyboard_control_checked(m_connection, XCB_KB_AUTO_REPEAT_MODE, &mode));
        std::free(error);
        return error == nullptr;
    }

    std::optional<xcb_keycode_t> keycodeOf(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            nullptr);
        std::optional<xcb_keycode_t> found;
        if (mapping) {
            const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
            const int perKey = mapping->keysyms_per_keycode;
            for (int index = 0; index < count * perKey && !found; ++index) {
                if (symbols[index] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + index / perKey);
                }
            }
        }
        std::free(mapping);
        return found;
    }

    void press(xcb_keycode_t key) { fake(XCB_KEY_PRESS, key); }
    void release(xcb_keycode_t key) { fake(XCB_KEY_RELEASE, key); }
    // To a point of the screen, given as Qt's global coordinates.
    void movePointer(const QPoint& global) { fake(XCB_MOTION_NOTIFY, 0, global); }
    void pressButton() { fake(XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1); }
    void releaseButton() { fake(XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1); }
    void click(const QPoint& global) {
        movePointer(global);
        pressButton();
        releaseButton();
    }
    // As a window manager gives a window the keyboard.
    void focus(xcb_window_t window) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        waitForServer();
    }

private:
    // A motion's detail 0 places the pointer at `at` on the root window.
    void fake(uint8_t type, uint8_t detail, const QPoint& at = {}) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        waitForServer();
    }
    // The server answers a request sent after the ones before it once it has done them.
    void waitForServer() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t* m_connection;
};
