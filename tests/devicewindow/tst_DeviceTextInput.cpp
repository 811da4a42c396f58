/*
 * Tests the device window's text input widget by building it inside a main window with hooks that
 * only record what the widget does, then sending it key and input-method events directly and
 * comparing what was recorded. init resets every recording field and builds a new hook set, window
 * and widget, so no row inherits an earlier row's state. Most hooks answer from fields the tests
 * set, such as whether input is accepted, whether keys are mapped, whether a capture is pending
 * and what the clipboard holds. Keys down as the focus comes are answered at once or kept for the
 * test to answer later.
 */
#include "DeviceWindowTestSupport.h"
#include "devicewindow/DeviceTextInput.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

namespace {

// One step typed into the widget: a key with modifiers and its text.
struct Stroke {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// Where the keyboard focus goes while keys are held.
enum class FocusGoes {
    toAnotherWidget,
    toAPopup,
    toAnotherWindow,
    // The other window becomes active, but the J presses are sent to the input here with key
    // mapping on, as though the platform handed J to this window meanwhile.
    toAnotherWindowReadingHere,
    // This window is hidden first, and the test waits for its one resign before the other window
    // shows.
    toAnotherWindowHiddenFirst,
};

}  // namespace

// Lets addColumn and QFETCH carry these two types as row data.
Q_DECLARE_METATYPE(Stroke)
Q_DECLARE_METATYPE(FocusGoes)

class DeviceTextInputTest : public QObject {
    Q_OBJECT

    QString m_buffer;
    QString m_marked;
    QStringList m_sent;  // "text:…", "clip:…", "key:<n>"
    // Returned by the acceptsInput hook; false closes the guard, so presses are ignored and
    // nothing is sent.
    bool m_accepts = true;
    bool m_capturePending = false;
    // Read twice: the mapping hooks return it as their answer, and allowsInputMethod returns its
    // negation.
    bool m_mapsKeys = false;
    std::optional<QString> m_clipboard;
    // One entry per keyMappingKeyUp call, holding whether that release was marked as an
    // auto-repeat.
    QList<bool> m_mappedKeyUps;
    // Counts every keyMappingKeyDown call, whatever the call returns.
    int m_mappedKeyDowns = 0;
    int m_resigns = 0;
    // As the tests fill it, each entry is a Qt key code negated.
    QSet<qint64> m_keysDown;  // as the platform tells them
    // The platform tells them once asked to, through the answer kept.
    bool m_keysDownLater = false;
    std::function<void(const QSet<qint64>&)> m_keysDownAnswer;
    std::unique_ptr<QMainWindow> m_window;
    // Guarded pointer: it becomes null once cleanup deletes the window that owns the widget.
    QPointer<DeviceTextInput> m_input;

    // Delivers the event synchronously with sendEvent, so the widget gets it whether or not it has
    // focus; `repeat` marks it as an auto-repeat.
    void send(const Stroke& stroke, QEvent::Type type = QEvent::KeyPress, bool repeat = false,
              QWidget* receiver = nullptr) {
        QKeyEvent event(type, stroke.key, stroke.modifiers, stroke.text, repeat);
        QCoreApplication::sendEvent(receiver ? receiver : m_input.data(), &event);
    }

    // The focus moved as `goes` says, while K and W are held; where a key pressed now goes, none
    // where the move failed. A window hidden has lost the keyboard once hidden, before the other
    // window comes.
    QWidget* moveFocusAway(FocusGoes goes, QMenu& menu, QWidget& otherWindow) {
        if (goes == FocusGoes::toAnotherWidget) {
            auto* field = new QLineEdit(m_window.get());
            field->show();
            // A widget of the same window takes the focus, so the keyboard itself does not change.
            field->setFocus(Qt::MouseFocusReason);
            return field;
        }
        if (goes == FocusGoes::toAPopup) {
            menu.addAction(QStringLiteral("x"));
            menu.popup(m_window->geometry().center());
            // No receiver when the menu is not exposed in time, which fails the calling test.
            return QTest::qWaitForWindowExposed(&menu) ? &menu : nullptr;
        }
        if (goes == FocusGoes::toAnotherWindowHiddenFirst) {
            m_window->hide();
            // Hiding must bring exactly one resign, whose hook also lifts key mapping's contacts,
            // before the other window is shown.
            if (!QTest::qWaitFor([this] { return m_resigns == 1; })) {
                return nullptr;
            }
        }
        otherWindow.show();
        otherWindow.activateWindow();
        if (!QTest::qWaitForWindowActive(&otherWindow)) {
            return nullptr;
        }
        // In the reading-here row the J presses later go straight to this input, although the
        // other window is active.
        return goes == FocusGoes::toAnotherWindowReadingHere ? m_input.data() : &otherWindow;
    }

private Q_SLOTS:
    // Each field is reset here because rows of the same test share this object.
    void init() {
        m_buffer.clear();
        m_marked.clear();
        m_sent.clear();
        m_accepts = true;
        m_capturePending = false;
        m_mapsKeys = false;
        m_clipboard.reset();
        m_mappedKeyUps.clear();
        m_mappedKeyDowns = 0;
        m_resigns = 0;
        m_keysDown.clear();
        m_keysDownLater = false;
        m_keysDownAnswer = nullptr;
        DeviceTextInputHooks hooks;
        hooks.deviceID = [] { return QStringLiteral("7"); };
        hooks.acceptsInput = [this] { return m_accepts; };
        // The input method is never reported active in these tests.
        hooks.isIMEInputActive = [] { return false; };
        hooks.isKeyCapturePending = [this] { return m_capturePending; };
        hooks.allowsInputMethod = [this] { return !m_mapsKeys; };
        // Counted on every call; returning m_mapsKeys lets the mapping claim the key, so with
        // mapping on nothing is sent as text.
        hooks.keyMappingKeyDown = [this](QKeyEvent&) {
            ++m_mappedKeyDowns;
            return m_mapsKeys;
        };
        hooks.keyMappingKeyUp = [this](QKeyEvent& event) {
            m_mappedKeyUps.append(event.isAutoRepeat());
            return m_mapsKeys;
        };
        // As the window does: key mapping's contacts go, and with them the mapped keys held.
        hooks.didResignFocus = [this] {
            ++m_resigns;
            m_input->keyMappingContactsLifted();
        };
        hooks.sendText = [this](const QString& text) { m_sent << QStringLiteral("text:") + text; };
        hooks.copyTextToPasteboard = [this](const QString& text) {
            m_sent << QStringLiteral("clip:") + text;
        };
        hooks.sendKey = [this](DeviceTouchName name) {
            m_sent << QStringLiteral("key:%1").arg(int(name) + 1);
        };
        hooks.clipboardText = [this] { return m_clipboard; };
        // With m_keysDownLater the answer is kept for the test to call once keys were read;
        // otherwise it is called at once with m_keysDown.
        hooks.keysDownAsFocusCame = [this](const auto& answer) {
            if (m_keysDownLater) {
                m_keysDownAnswer = answer;
            } else {
                answer(m_keysDown);
            }
        };
        m_window = std::make_unique<QMainWindow>();
        // candidateWindowBelowTheMiddle derives its expected rectangle from this window's frame.
        m_window->setGeometry(100, 100, 400, 700);
        // The tests read m_buffer and m_marked after events, so the widget writes into these two
        // strings.
        m_input = new DeviceTextInput(m_buffer, m_marked, std::move(hooks), m_window.get());
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Focus is set only after the window is active, so the input holds the keyboard when the
        // test function starts.
        m_input->setFocus();
    }
    // Deleting the window deletes the input with it, which nulls m_input.
    void cleanup() { m_window.reset(); }

    void typing_data() {
        QTest::addColumn<QList<Stroke>>("strokes");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("buffer");
        const Stroke a{Qt::Key_A, {}, QStringLiteral("a")};
        const Stroke b{Qt::Key_B, {}, QStringLiteral("b")};
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("letters") << QList<Stroke>{a, b} << QString()
                                 << QStringList{"text:a", "text:b"} << QStringLiteral("ab");
        // Return sends its key and empties the buffer.
        QTest::newRow("return empties") << QList<Stroke>{a, {Qt::Key_Return, {}, "\r"}} << QString()
                                        << QStringList{"text:a", "key:13"} << QString();
        QTest::newRow("backspace on empty") << QList<Stroke>{{Qt::Key_Backspace, {}, "\b"}}
                                            << QString() << QStringList{"key:12"} << QString();
        // The emoji with its skin tone spans several UTF-16 units, yet one Backspace removes all
        // of it and leaves "a".
        QTest::newRow("backspace removes one character")
            << QList<Stroke>{a,
                             {Qt::Key_unknown, {}, QStringLiteral("👍🏽")},
                             {Qt::Key_Backspace, {}, "\b"}}
            << QString() << QStringList{"text:a", "text:👍🏽", "key:12"} << QStringLiteral("a");
        // Escape empties the buffer as well, without sending anything.
        QTest::newRow("escape sends nothing") << QList<Stroke>{a, {Qt::Key_Escape, {}, "\x1b"}}
                                              << QString() << QStringList{"text:a"} << QString();
        QTest::newRow("arrows and delete")
            << QList<Stroke>{{Qt::Key_Up, {}, {}},
                             {Qt::Key_Down, {}, {}},
                             {Qt::Key_Left, {}, {}},
                             {Qt::Key_Right, {}, {}},
                             {Qt::Key_Delete, {}, "\x7f"}}
            << QString() << QStringList{"key:8", "key:9", "key:10", "key:11", "key:14"}
            << QString();
        QTest::newRow("tab sends nothing")
            << QList<Stroke>{{Qt::Key_Tab, {}, "\t"}} << QString() << QStringList{} << QString();
        // A paste first copies the clipboard to the device's pasteboard, then sends it as text and
        // appends it to the buffer.
        QTest::newRow("paste") << QList<Stroke>{a, {Qt::Key_V, ctrl, "\x16"}}
                               << QStringLiteral("hi")
                               << QStringList{"text:a", "clip:hi", "text:hi"}
                               << QStringLiteral("ahi");
        // With no clipboard text, a paste sends nothing.
        QTest::newRow("paste of nothing")
            << QList<Stroke>{{Qt::Key_V, ctrl, "\x16"}} << QString() << QStringList{} << QString();
        QTest::newRow("copy and select all")
            << QList<Stroke>{a, {Qt::Key_C, ctrl, "\x03"}, {Qt::Key_A, ctrl, "\x01"}}
            << QStringLiteral("hi") << QStringList{"text:a"} << QStringLiteral("a");
        // Cut only clears the local buffer; copy and select all leave it as it was.
        QTest::newRow("cut empties the buffer only")
            << QList<Stroke>{a, {Qt::Key_X, ctrl, "\x18"}} << QStringLiteral("hi")
            << QStringList{"text:a"} << QString();
        QTest::newRow("control characters are not text")
            << QList<Stroke>{{Qt::Key_B, ctrl, "\x02"}} << QString() << QStringList{} << QString();
    }
    void typing() {
        QFETCH(QList<Stroke>, strokes);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, sent);
        QFETCH(QString, buffer);
        // Rows without clipboard text leave m_clipboard unset, so clipboardText returns no value.
        if (!clipboard.isEmpty()) {
            m_clipboard = clipboard;
        }
        for (const Stroke& stroke : strokes) {
            send(stroke);
        }
        QCOMPARE(m_sent, sent);
        QCOMPARE(m_buffer, buffer);
        // The input keeps the focus after every stroke, Tab and Escape included.
        QVERIFY(m_input->hasFocus());
    }

    void typedTextStaysOutOfTheConsole() {
        LineCapture lines;
        m_clipboard = QStringLiteral("secret");
        send({Qt::Key_S, {}, QStringLiteral("s")});
        send({Qt::Key_V, Qt::ControlModifier, "\x16"});
        send({Qt::Key_Return, {}, "\r"});
        QVERIFY(!LineCapture::console().join('\n').contains(QStringLiteral("secret")));
        QVERIFY(!LineCapture::log().join('\n').contains(QStringLiteral("secret")));
        // After the typed "s", the console shows only the length, 1, never the text itself.
        QVERIFY(LineCapture::console().contains(
            QStringLiteral("✅ insertText: '<1 chars>' | 总内容: '<1 chars>'")));
        // On Return the log shows the length of "s" plus the pasted "secret": 1 + 6 = 7
        // characters.
        QVERIFY(LineCapture::logged(QStringLiteral("⏎ 回车键 - 内容: '<7 chars>'")));
    }

    // A preedit only fills the marked string; the commit sends the text, clears the marking, and
    // leaves the cursor after the one committed character.
    void composition() {
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(m_input, &preedit);
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(m_marked, QStringLiteral("ni"));
        QCOMPARE(m_input->markedLocation(), std::optional<int>(0));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QCoreApplication::sendEvent(m_input, &commit);
        QCOMPARE(m_sent, QStringList{"text:你"});
        QVERIFY(m_marked.isEmpty());
        QCOMPARE(m_input->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    }

    // With the guard closed, a press is left unaccepted for the next receiver, and commits and
    // pastes reach neither the device nor the buffer.
    void nothingReachesTheDeviceWithoutTheGuard() {
        m_accepts = false;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, {}, QStringLiteral("a"));
        QCoreApplication::sendEvent(m_input, &press);
        QVERIFY(!press.isAccepted());  // to the next responder
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QCoreApplication::sendEvent(m_input, &commit);
        m_clipboard = QStringLiteral("hi");
        m_input->pasteClipboardToDevice();
        QVERIFY(m_sent.isEmpty());
        QVERIFY(m_buffer.isEmpty());
    }

    void mappedKeysNeverBecomeText() {
        m_mapsKeys = true;
        send({Qt::Key_W, {}, QStringLiteral("w")});
        QVERIFY(m_sent.isEmpty());
        QVERIFY(!m_input->testAttribute(Qt::WA_InputMethodEnabled));
        m_mapsKeys = false;
        send({Qt::Key_W, {}, QStringLiteral("w")});
        QVERIFY(m_input->testAttribute(Qt::WA_InputMethodEnabled));
    }

    // Only the final release reaches key mapping; the auto-repeated release never does.
    void autoRepeatReleasesAreDropped() {
        send({Qt::Key_W, {}, QStringLiteral("w")});
        send({Qt::Key_W, {}, QStringLiteral("w")}, QEvent::KeyRelease, true);
        send({Qt::Key_W, {}, QStringLiteral("w")}, QEvent::KeyRelease, false);
        QCOMPARE(m_mappedKeyUps, QList<bool>{false});
    }

    // Whoever took a key's press keeps its repeats, however the window's state changes while it
    // is held; its release goes there too, and the next press is read afresh.
    void aHeldKeyStaysWithTheReaderOfItsPress_data() {
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<bool>("mappedAtPress");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("mappedKeyDowns");
        QTest::newRow("typed, mapped while held")
            << false << false << QStringList{"text:w", "text:w", "text:w"} << 1;
        QTest::newRow("mapped, no longer while held") << false << true << QStringList{} << 3;
        QTest::newRow("captured, the capture over while held")
            << true << true << QStringList{} << 1;
    }
    // Traced for "mapped, no longer while held": the press goes to mapping and the two repeats
    // follow it there although mapping is now off, so three mapped key-downs and nothing sent; in
    // the typed row the repeats stay text although mapping is on.
    void aHeldKeyStaysWithTheReaderOfItsPress() {
        QFETCH(bool, capturing);
        QFETCH(bool, mappedAtPress);
        QFETCH(QStringList, sent);
        QFETCH(int, mappedKeyDowns);
        const Stroke w{Qt::Key_W, {}, QStringLiteral("w")};
        m_capturePending = capturing;
        m_mapsKeys = mappedAtPress;
        send(w);
        m_capturePending = false;
        m_mapsKeys = !mappedAtPress;
        send(w, QEvent::KeyPress, true);
        send(w, QEvent::KeyPress, true);
        QCOMPARE(m_sent, sent);
        QCOMPARE(m_mappedKeyDowns, mappedKeyDowns);
        send(w, QEvent::KeyRelease);
        // The release goes to key mapping once, marked as no repeat, whoever read the press.
        QCOMPARE(m_mappedKeyUps, QList<bool>{false});
        m_mapsKeys = false;
        // With the key up again, a fresh press is read anew and typed.
        send(w);
        QCOMPARE(m_sent, sent + QStringList{"text:w"});
    }

    // Key mapping counts every key pressed here as down until it hears its release, which it
    // hears also while the device takes no input.
    void aReleaseReachesKeyMappingWithoutTheGuard_data() {
        QTest::addColumn<bool>("mapped");
        QTest::newRow("typed") << false;
        QTest::newRow("mapped") << true;
    }
    // The release still reaches key mapping while the guard is closed, so key mapping does not
    // keep counting the key as down.
    void aReleaseReachesKeyMappingWithoutTheGuard() {
        QFETCH(bool, mapped);
        m_mapsKeys = mapped;
        const Stroke w{Qt::Key_W, {}, QStringLiteral("w")};
        send(w);
        m_accepts = false;
        send(w, QEvent::KeyRelease);
        QCOMPARE(m_mappedKeyUps, QList<bool>{false});
    }

    // Keys down as the keyboard arrives were pressed for another window: their repeats (as X
    // sends them, unmarked) and their release are nobody's here, while a modifier among them
    // still modifies the keys pressed here. Told only after keys were read here, they leave
    // those keys as read (A, pressed and let go meanwhile, was down as the focus came).
    void keysDownAsTheKeyboardArrivesAreNobodys_data() {
        QTest::addColumn<bool>("toldLater");
        QTest::newRow("told as the focus comes") << false;
        QTest::newRow("told after keys were read") << true;
    }
    void keysDownAsTheKeyboardArrivesAreNobodys() {
        QFETCH(bool, toldLater);
        m_keysDown = {-qint64(Qt::Key_W), -qint64(Qt::Key_Control)};
        m_keysDownLater = toldLater;
        // Clearing and giving back the focus for an active window makes the widget ask which keys
        // are down.
        m_input->clearFocus();
        m_input->setFocus(Qt::ActiveWindowFocusReason);
        const Stroke a{Qt::Key_A, {}, QStringLiteral("a")};
        send(a);
        send(a, QEvent::KeyRelease);
        if (toldLater) {
            QVERIFY(m_keysDownAnswer);
            // The late answer also lists A, but A was already read here, so its text stays sent.
            m_keysDownAnswer(m_keysDown + QSet<qint64>{-qint64(Qt::Key_A)});
        }
        m_clipboard = QStringLiteral("hi");
        const Stroke w{Qt::Key_W, {}, QStringLiteral("w")};
        // W was down before the focus came: its unmarked repeats and its release produce no text
        // and no mapped release.
        send(w);
        send(w);
        send(w, QEvent::KeyRelease);
        // Control, though pressed elsewhere, still modifies: Ctrl+V pastes "hi".
        send({Qt::Key_V, Qt::ControlModifier, "\x16"});
        send({Qt::Key_Control, {}, {}}, QEvent::KeyRelease);
        // The single mapped release is A's; neither W's nor Control's release counts.
        QCOMPARE(m_mappedKeyUps, QList<bool>{false});
        // After its release, W's next press is read anew and typed.
        send(w);
        send(a);
        QCOMPARE(m_sent, (QStringList{"text:a", "clip:hi", "text:hi", "text:w", "text:a"}));
    }

    // K (mapped) and W (typed) are held as the focus leaves, J goes down where it went, and the
    // focus comes back. From another widget or a popup of the window it brings no new keyboard:
    // W and K keep their readers, though a popup lifted K, and J is nobody's here until its
    // release. From another window, also to a window hidden meanwhile (as soon as it is hidden),
    // the keyboard is new: the keys down are nobody's. Where the platform handed J (mapped) to this
    // window meanwhile, J ends as the keyboard comes, as its release would.
    void aFocusMoveKeepsTheKeysOnlyInsideTheWindow_data() {
        QTest::addColumn<FocusGoes>("goes");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("mappedKeyDowns");
        QTest::addColumn<int>("resigns");
        QTest::addColumn<int>("mappedKeyUps");
        const QStringList typedOn{"text:w", "text:w", "text:j"};
        QTest::newRow("to another widget") << FocusGoes::toAnotherWidget << typedOn << 4 << 0 << 2;
        QTest::newRow("to a popup") << FocusGoes::toAPopup << typedOn << 3 << 1 << 2;
        QTest::newRow("to another window")
            << FocusGoes::toAnotherWindow << QStringList{"text:w", "text:j"} << 3 << 1 << 0;
        QTest::newRow("to another window, J read here meanwhile")
            << FocusGoes::toAnotherWindowReadingHere << QStringList{"text:w", "text:j"} << 5 << 2
            << 0;
        QTest::newRow("to another window, the window hidden first")
            << FocusGoes::toAnotherWindowHiddenFirst << QStringList{"text:w", "text:j"} << 3 << 1
            << 0;
    }
    void aFocusMoveKeepsTheKeysOnlyInsideTheWindow() {
        QFETCH(FocusGoes, goes);
        QFETCH(QStringList, sent);
        QFETCH(int, mappedKeyDowns);
        QFETCH(int, resigns);
        QFETCH(int, mappedKeyUps);
        const Stroke k{Qt::Key_K, {}, QStringLiteral("k")};
        const Stroke w{Qt::Key_W, {}, QStringLiteral("w")};
        const Stroke j{Qt::Key_J, {}, QStringLiteral("j")};
        m_mapsKeys = true;
        send(k);
        m_mapsKeys = false;
        send(w);
        // Reported down when a new keyboard arrives; the widget and popup rows have no new
        // keyboard, so they do not ask.
        m_keysDown = {-qint64(Qt::Key_K), -qint64(Qt::Key_W), -qint64(Qt::Key_J)};

        QMenu menu(m_window.get());
        QWidget otherWindow;
        QWidget* elsewhere = moveFocusAway(goes, menu, otherWindow);
        QVERIFY(elsewhere);
        // Only in the reading-here row are the J presses made here mapped.
        m_mapsKeys = goes == FocusGoes::toAnotherWindowReadingHere;
        send(j, QEvent::KeyPress, false, elsewhere);
        send(j, QEvent::KeyPress, false, elsewhere);
        m_mapsKeys = false;
        // The focus comes back by the same means it left: a focus call, closing the popup, or
        // activating the window again.
        if (goes == FocusGoes::toAnotherWidget) {
            m_input->setFocus(Qt::MouseFocusReason);
        } else if (goes == FocusGoes::toAPopup) {
            menu.close();
        } else {
            m_window->show();
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        }
        QVERIFY(m_input->hasFocus());

        // The platform's repeats, unmarked.
        send(w);
        send(k);
        send(j);
        send(j, QEvent::KeyRelease);
        send(j);
        send(k, QEvent::KeyRelease);
        send(w, QEvent::KeyRelease);
        // Where the keyboard was kept, the second text:w comes from W's repeat; in every row
        // text:j comes from the press after J's release.
        QCOMPARE(m_sent, sent);
        QCOMPARE(m_mappedKeyDowns, mappedKeyDowns);
        QCOMPARE(m_resigns, resigns);
        QCOMPARE(m_mappedKeyUps.size(), mappedKeyUps);
    }

    // The ShortcutOverride is accepted only while a key capture is pending, so Ctrl+V then reaches
    // the widget as a key press and no shortcut takes it.
    void shortcutOverrideOnlyDuringACapture() {
        QKeyEvent idle(QEvent::ShortcutOverride, Qt::Key_V, Qt::ControlModifier);
        idle.ignore();
        QCoreApplication::sendEvent(m_input, &idle);
        QVERIFY(!idle.isAccepted());
        m_capturePending = true;
        QKeyEvent capturing(QEvent::ShortcutOverride, Qt::Key_V, Qt::ControlModifier);
        capturing.ignore();
        QCoreApplication::sendEvent(m_input, &capturing);
        QVERIFY(capturing.isAccepted());
    }

    // Had the frame the geometry set in init, the expected rectangle would start at x 100 + 400 /
    // 2 = 300 and y 799 − 100 = 699, 1 pixel wide and 20 high.
    void candidateWindowBelowTheMiddle() {
        const QRect frame = m_window->frameGeometry();
        QCOMPARE(m_input->firstRect(),
                 QRect(frame.left() + frame.width() / 2, frame.bottom() - 100, 1, 20));
    }
};

// Builds the application object the widgets need, then runs each test function with init before
// and cleanup after it.
QTEST_MAIN(DeviceTextInputTest)
#include "tst_DeviceTextInput.moc"
