#include "devicewindow/X11Keyboard.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <optional>
#include <utility>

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

using KeysAnswer = std::function<void(const QSet<qint64>&)>;

// The key codes whose bits are set in a keymap of the server's, one bit per key code, the lowest
// bit of the first byte being `firstCode`.
template <size_t size>
QSet<qint64> keyCodesOf(const uint8_t (&bits)[size], int firstCode) {
    constexpr int kBitsPerByte = 8;
    QSet<qint64> keys;
    for (int byte = 0; byte < int(size); ++byte) {
        for (int bit = 0; bit < kBitsPerByte; ++bit) {
            if ((bits[byte] >> bit) & 1) {
                keys.insert(firstCode + byte * kBitsPerByte + bit);
            }
        }
    }
    return keys;
}

// The keys a KeymapNotify tells, by X key code: its 31 bytes are the bits of key codes 8 to 255.
QSet<qint64> keysOf(const xcb_keymap_notify_event_t& keymap) {
    return keyCodesOf(keymap.keys, 8);
}

// The native window of a top-level widget, none before Qt made it.
xcb_window_t nativeWindow(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : XCB_NONE;
}

// Hears the events of Qt's connection before Qt does, and notes for each watched window the keys
// down as the server last gave it the keyboard. Qt reads all the events the server has sent before
// it hands a focus change to the widgets, so the keys are known by then, except where the
// KeymapNotify arrives in the next read: a window asking meanwhile gets them when it comes.
class FocusKeymaps final : public QObject, public QAbstractNativeEventFilter {
public:
    static FocusKeymaps& shared() {
        static FocusKeymaps* keymaps = new FocusKeymaps(qGuiApp);
        return *keymaps;
    }

    void watch(QWidget* window) {
        window->installEventFilter(this);
        select(window);
    }

    void keysDownAsFocusCame(QWidget* window, KeysAnswer answer) {
        const auto found = m_windows.find(nativeWindow(window));
        if (found != m_windows.end() && found->keys) {
            answer(*std::exchange(found->keys, std::nullopt));
        } else if (found != m_windows.end() && found->keymapDue) {
            found->waiting.append(std::move(answer));
        } else {
            answer(X11Keyboard::keysDown());
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & ~0x80;
        // A KeymapNotify names no window: it is the one whose FocusIn came just before.
        const xcb_window_t focused = std::exchange(m_focusedJustNow, XCB_NONE);
        if (focused != XCB_NONE) {
            const bool told = type == XCB_KEYMAP_NOTIFY;
            tell(focused,
                 told ? keysOf(*reinterpret_cast<const xcb_keymap_notify_event_t*>(event))
                      : X11Keyboard::keysDown(),
                 told);
        }
        if (type == XCB_FOCUS_IN) {
            focusIn(*reinterpret_cast<const xcb_focus_in_event_t*>(event));
        } else if (type == XCB_FOCUS_OUT) {
            const auto* focusOut = reinterpret_cast<const xcb_focus_out_event_t*>(event);
            if (const auto found = m_windows.find(focusOut->event); found != m_windows.end()) {
                found->keys.reset();
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            select(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    struct Window {
        QPointer<QWidget> widget;
        // Keys down as the server last gave the window the keyboard, until Qt handed that focus
        // on or they were asked for.
        std::optional<QSet<qint64>> keys;
        // The FocusIn came, its KeymapNotify not yet.
        bool keymapDue = false;
        // Asked for before the KeymapNotify came.
        QList<KeysAnswer> waiting;
    };

    explicit FocusKeymaps(QObject* parent) : QObject(parent) {
        qGuiApp->installNativeEventFilter(this);
        // Qt gives the window's widgets the focus before it signals the new focus window: keys
        // not asked for by then belong to no focus a widget of the window's got.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            for (Window& window : m_windows) {
                if (window.widget && window.widget->windowHandle() == focus) {
                    window.keys.reset();
                }
            }
        });
    }

    // Adds KeymapState to the events Qt selected on the window's native window.
    void select(QWidget* window) {
        xcb_connection_t* connection = qtConnection();
        const xcb_window_t native = nativeWindow(window);
        if (!connection || native == XCB_NONE) {
            return;
        }
        // Made again, the window has another native window.
        m_windows.removeIf([window, native](const auto& entry) {
            return !entry.value().widget ||
                   (entry.value().widget == window && entry.key() != native);
        });
        if (!m_windows.contains(native)) {
            m_windows.insert(native, Window{window, std::nullopt, false, {}});
        }
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, native), nullptr);
        if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_KEYMAP_STATE)) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_KEYMAP_STATE;
            xcb_change_window_attributes(connection, native, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
        std::free(attributes);
    }

    void focusIn(const xcb_focus_in_event_t& event) {
        const auto found = m_windows.find(event.event);
        // Qt gives no window the focus for a FocusIn that only follows the pointer, nor for one
        // of the window it holds as focused already (as after a grab of the keyboard).
        if (found == m_windows.end() || event.detail == XCB_NOTIFY_DETAIL_POINTER ||
            isQtFocusWindow(event.event)) {
            return;
        }
        found->keys.reset();
        found->keymapDue = true;
        m_focusedJustNow = event.event;
    }

    bool isQtFocusWindow(xcb_window_t native) const {
        const QWindow* focus = QGuiApplication::focusWindow();
        return focus && focus->handle() && xcb_window_t(focus->winId()) == native;
    }

    // Where the server sent no KeymapNotify (`told` false), the keys down now reach the windows
    // that wait, and none are noted.
    void tell(xcb_window_t native, const QSet<qint64>& keys, bool told) {
        const auto found = m_windows.find(native);
        if (found == m_windows.end()) {
            return;
        }
        found->keymapDue = false;
        const QList<KeysAnswer> waiting = std::exchange(found->waiting, {});
        if (waiting.isEmpty() && told) {
            found->keys = keys;
        }
        for (const KeysAnswer& answer : waiting) {
            answer(keys);
        }
    }

    QHash<xcb_window_t, Window> m_windows;
    xcb_window_t m_focusedJustNow = XCB_NONE;
};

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
    // Its 32 bytes begin with key code 0.
    const QSet<qint64> keys = keymap ? keyCodesOf(keymap->keys, 0) : QSet<qint64>{};
    std::free(keymap);
    return keys;
}

void X11Keyboard::watchKeysAtFocus(QWidget* window) {
    if (window && qtConnection()) {
        FocusKeymaps::shared().watch(window);
    }
}

void X11Keyboard::keysDownAsFocusCame(QWidget* window,
                                      std::function<void(const QSet<qint64>&)> answer) {
    if (!qtConnection()) {
        answer({});
        return;
    }
    FocusKeymaps::shared().keysDownAsFocusCame(window, std::move(answer));
}
