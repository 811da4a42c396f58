#include "devicewindow/X11Keyboard.h"

#include <QGuiApplication>

#include <cstdlib>

#include <xcb/xcb.h>
// The XKB header is C and names a member `explicit`.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {

xcb_connection_t* qtConnection() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool askForPressesOnly() {
    xcb_connection_t* connection = qtConnection();
    if (!connection) {
        return false;
    }
    xcb_xkb_use_extension_reply_t* extension = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr);
    const bool hasXkb = extension && extension->supported;
    std::free(extension);
    if (!hasXkb) {
        return false;
    }
    constexpr uint32_t kPressesOnly = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, kPressesOnly, kPressesOnly, 0,
                                 0, 0),
        nullptr);
    const bool agreed = flags && (flags->value & kPressesOnly) != 0;
    std::free(flags);
    return agreed;
}

}  // namespace

bool X11Keyboard::repeatWithPressesOnly() {
    static const bool agreed = askForPressesOnly();
    return agreed;
}

QSet<qint64> X11Keyboard::keysDown() {
    xcb_connection_t* connection = qtConnection();
    if (!connection) {
        return {};
    }
    xcb_query_keymap_reply_t* keymap =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    QSet<qint64> keys;
    if (keymap) {
        // One bit per key code, the lowest bit of the first byte being key code 0.
        constexpr int kBitsPerByte = 8;
        for (int byte = 0; byte < int(sizeof keymap->keys); ++byte) {
            for (int bit = 0; bit < kBitsPerByte; ++bit) {
                if ((keymap->keys[byte] >> bit) & 1) {
                    keys.insert(byte * kBitsPerByte + bit);
                }
            }
        }
    }
    std::free(keymap);
    return keys;
}
