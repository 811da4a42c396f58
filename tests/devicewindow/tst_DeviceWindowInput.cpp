/*
 * Qt Test suite for how keyboard, mouse and wheel input in a device window reaches the simulated
 * device. It covers focus, key-mapping plans turning keys into touch contacts, plain text and
 * function keys, the device's input method, held keys with the different forms of platform
 * repeats, and mouse look. Each test opens an active playing window through openPlaying, which
 * clears the device's records so only that test's input is seen. The helpers then drain the
 * simulated device and read back its recorded touches or controls. A LineCapture lives for the
 * whole suite and is cleared after each test.
 */
#include "DeviceWindowTestSupport.h"
#include "HeldKey.h"
#include "KeyMappingTestSupport.h"
#include "PlayingDevices.h"
#include "devicewindow/AspectRatioWindowController.h"
#include "devicewindow/DeviceStreamConnection.h"
#include "devicewindow/DeviceTextInput.h"
#include "devicewindow/DeviceWindowInput.h"
#include "devicewindow/KeyMappingInputEngine.h"
#include "devicewindow/KeyMappingOverlayController.h"
#include "devicewindow/KeyMappingPanelController.h"
#include "devicewindow/MouseLookCursor.h"
#include "devicewindow/WindowActiveManager.h"
#include "devicewindow/WindowManager.h"
#include "keymapping/KeyMappingViewModel.h"
#include "session/CloudPhoneCommunicator.h"
#include "session/CloudPhonePlayerView.h"
#include "session/CloudPhoneTouchView.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

namespace {

// Where contact `index` stood in each touch message the device received.
QList<QPointF> contactTrail(qint64 id, int index) {
    // The device is drained before its records are read, so each call, including repeated ones
    // inside QTRY, sees everything sent so far.
    simulated(id)->drain();
    QList<QPointF> trail;
    for (const TouchRecord& record : simulated(id)->touches()) {
        for (const KXTouchObc& contact : record.contacts) {
            // Only the contact with the requested index is kept; a message without it adds nothing
            // to the trail.
            if (contact.index() == index) {
                trail.append(QPointF(contact.x(), contact.y()));
            }
        }
    }
    return trail;
}

// Text controls become "text:<chars>" and function keys "key:<value>"; every other kind of control
// is left out.
QStringList typed(qint64 id) {
    simulated(id)->drain();
    QStringList sent;
    for (const DeviceControl& control : simulated(id)->controls()) {
        if (control.kind == DeviceControl::Kind::text) {
            sent << QStringLiteral("text:") + control.text.value_or(QString());
        } else if (control.kind == DeviceControl::Kind::functionKey) {
            sent << QStringLiteral("key:%1").arg(control.value);
        }
    }
    return sent;
}

// How many touch messages of the phase the device received.
qsizetype touchCount(qint64 id, TouchPhase phase) {
    simulated(id)->drain();
    // Counts the touch records whose phase projection equals the requested phase.
    return std::ranges::count(simulated(id)->touches(), phase, &TouchRecord::phase);
}

bool near(const QPointF& a, const QPointF& b) {
    // The tolerance is in the device's normalized coordinates, where the tests place points
    // between 0 and 1.
    return qAbs(a.x() - b.x()) < 0.002 && qAbs(a.y() - b.y()) < 0.002;
}

CloudPhoneTouchView* touchViewOf(qint64 id) {
    auto* player = communicator().playerView(QString::number(id));
    // Returns nullptr when the device has no player view; callers QVERIFY the result.
    return player ? player->touchView() : nullptr;
}

void moveMouse(QWidget* widget, const QPoint& global) {
    // A buttonless move is built with the local position derived from the global one and delivered
    // synchronously. This bypasses the real cursor, so a warp the test only records cannot move
    // it.
    QMouseEvent event(QEvent::MouseMove, widget->mapFromGlobal(QPointF(global)), QPointF(global),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class DeviceWindowInputTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;
    std::unique_ptr<LineCapture> m_lines;
    // A second's repeats at X's rate.
    static constexpr int kRepeats = 25;

    // A playing window that takes the keyboard, with no input sent to its device yet.
    static AspectRatioWindowController* openPlaying(qint64 id) {
        AspectRatioWindowController* window = PlayingDevices::openActive(id);
        if (window) {
            // Clearing after the window opens drops anything it sent while starting, so trails and
            // counts begin empty.
            simulated(id)->clearRecords();
        }
        return window;
    }

    // The shared mouse-look setup: Q toggles a drag centred on the video, and the mouse trigger
    // point is at (0.8, 0.9).
    static ImportedMouseConfiguration mouseLook() {
        ImportedMouseConfiguration mouse;
        ImportedMouseConfiguration::Drag drag;
        drag.windowsKey = 'Q';
        drag.normalizedPoint = QPointF(0.5, 0.5);
        mouse.drag = drag;
        mouse.triggerPoint = QPointF(0.8, 0.9);
        return mouse;
    }

private Q_SLOTS:
    void initTestCase() {
        // The capture is created before the devices start, so it also sees lines from their setup.
        m_lines = std::make_unique<LineCapture>();
        QVERIFY(m_devices.setUp());
    }

    void cleanup() {
        PlayingDevices::closeAll();
        LineCapture::clear();
    }

    void cleanupTestCase() {
        m_lines.reset();
        PlayingDevices::tearDown();
    }

    // Typing reaches the device whatever is clicked in the window: with the panel, the markers,
    // the tool bar and Reconnect all shown, no widget but the window's text input takes the
    // keyboard focus.
    void onlyTheTextInputTakesTheKeyboardFocus() {
        AspectRatioWindowController* window = openPlaying(501);
        QVERIFY(window);
        applyPlan(window, {KeyMappingItem(KeyMappingType::move, QPointF(0.5, 0.5))});
        window->keyMappingPanelController().setKeyMappingPanelVisible(true);
        window->connection().showDisconnectedForIdle();
        QTRY_COMPARE(
            window->keyMappingOverlayController().keyMappingOverlayContainer()->markers().size(),
            1);
        QStringList focusable;
        // Every child that is not itself a window and could take focus is listed by class and
        // object name, so a failure names the offending widget.
        for (const QWidget* widget : window->window()->findChildren<QWidget*>()) {
            if (!widget->isWindow() && widget->focusPolicy() != Qt::NoFocus &&
                widget != window->input().deviceTextInput()) {
                focusable << QString::fromLatin1(widget->metaObject()->className()) +
                                 QLatin1Char(' ') + widget->objectName();
            }
        }
        QCOMPARE(focusable, QStringList());
    }

    void directionKeysDragOneContact() {
        AspectRatioWindowController* window = openPlaying(501);
        QVERIFY(window);
        KeyMappingItem move(KeyMappingType::move, QPointF(0.3, 0.7));
        move.moveRadius = 0.12;
        applyPlan(window, {move});
        DeviceTextInput* input = window->input().deviceTextInput();
        QTest::keyPress(input, Qt::Key_W);
        QTest::keyPress(input, Qt::Key_D);
        QTest::keyRelease(input, Qt::Key_W);
        QTest::keyRelease(input, Qt::Key_D);

        // Trail of contact 1 with radius 0.12: down at the centre, W up to 0.58, W+D diagonal with
        // each axis offset by 0.12/√2, W released leaving D at x 0.42, and D released back at the
        // centre.
        const double diagonal = 0.12 / M_SQRT2;
        const QList<QPointF> expected{
            {0.3, 0.7}, {0.3, 0.58}, {0.3 + diagonal, 0.7 - diagonal}, {0.42, 0.7}, {0.3, 0.7}};
        // The test waits for all five messages before comparing, since they arrive asynchronously.
        QTRY_COMPARE(contactTrail(501, 1).size(), expected.size());
        const QList<QPointF> trail = contactTrail(501, 1);
        for (qsizetype step = 0; step < expected.size(); ++step) {
            QVERIFY2(near(trail.at(step), expected.at(step)), qPrintable(QString::number(step)));
        }
        QVERIFY(simulated(501)->activeContacts().isEmpty());
        // Mapped keys become touches only, so nothing is typed.
        QVERIFY(typed(501).isEmpty());  // mapped keys are not text
    }

    void textReachesTheActiveDeviceOnly() {
        AspectRatioWindowController* window = openPlaying(502);
        QVERIFY(window);
        DeviceTextInput* input = window->input().deviceTextInput();
        QTest::keyClick(input, Qt::Key_A);
        QTest::keyClick(input, Qt::Key_B);
        // Characters collect in the input buffer; Return sends the function key 13 and empties the
        // buffer.
        QCOMPARE(input->inputBuffer(), QStringLiteral("ab"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(typed(502), (QStringList{"text:a", "text:b", "key:13"}));
        QVERIFY(input->inputBuffer().isEmpty());

        // While another device is active, both C and Up must be dropped rather than queued.
        WindowActiveManager::shared().setActiveDevice(999);
        QTest::keyClick(input, Qt::Key_C);
        QTest::keyClick(input, Qt::Key_Up);
        // Active again: the next key arrives right after the first three, so the two between
        // never went out.
        WindowActiveManager::shared().setActiveDevice(502);
        QTest::keyClick(input, Qt::Key_D);
        QTRY_COMPARE(typed(502), (QStringList{"text:a", "text:b", "key:13", "text:d"}));
    }

    void deviceInputMethodTurnsMappedKeysIntoText() {
        AspectRatioWindowController* window = openPlaying(503);
        QVERIFY(window);
        applyPlan(window, {KeyMappingItem(KeyMappingType::move, QPointF(0.3, 0.7))});
        // With the device's keyboard up, the mapped W is typed as text instead of moving a
        // contact.
        window->connection().didUpdateKeyboardState(QStringLiteral("503"),
                                                    DeviceKeyboardState{true});
        QTest::keyClick(window->input().deviceTextInput(), Qt::Key_W);
        QTRY_COMPARE(typed(503), QStringList{"text:w"});
        QVERIFY(contactTrail(503, 1).isEmpty());
    }

    void wheelOnAMoveMappingLeavesNoContact() {
        AspectRatioWindowController* window = openPlaying(504);
        QVERIFY(window);
        KeyMappingItem move(KeyMappingType::move, QPointF(0.5, 0.5));
        // Wheel-up is bound to the move mapping's up direction, and 120 is one notch.
        move.directionBindings[KeyMappingDirection::up] =
            KeyMappingKeyBinding{{}, KeyMappingInputEngine::kWheelUpKey, {}, {}, {}};
        applyPlan(window, {move});
        CloudPhoneTouchView* touchView = touchViewOf(504);
        QVERIFY(touchView);
        const QPointF centre = touchView->rect().center();
        QWheelEvent wheel(centre, touchView->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(touchView, &wheel);
        QVERIFY(wheel.isAccepted());
        // One notch gives three messages: down, out to 0.38, and lifted. The engine must hold no
        // move touch afterwards.
        QTRY_COMPARE(contactTrail(504, 1).size(), 3);
        QVERIFY(near(contactTrail(504, 1).at(1), QPointF(0.5, 0.38)));
        QVERIFY(simulated(504)->activeContacts().isEmpty());
        QVERIFY(window->input().keyMappingInputEngine().activeMoveKeyMappingTouches().isEmpty());
    }

    // A held key is one press whatever form the platform's repeats take: a move key's contact
    // and mouse look's go down once and lift once, at the real release; a tap key taps at its
    // own interval and no faster. A release and a press at instants of their own are two
    // presses.
    void aHeldKeyIsOnePress_data() {
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<RepeatForm>("repeats");
        // Contacts put down and lifted; for a tap key none: it taps at its interval.
        QTest::addColumn<int>("presses");
        // Each of the three mappings is crossed with each repeat form, and every such held key
        // must count as one press.
        const std::pair<const char*, RepeatForm> forms[] = {
            {"unmarked pairs", RepeatForm::unmarkedPair},
            {"marked pairs", RepeatForm::markedPair},
            {"presses alone", RepeatForm::pressAlone}};
        for (const char* mapping : {"move", "tap", "mouse look"}) {
            for (const auto& [name, form] : forms) {
                QTest::addRow("%s key, %s", mapping, name) << mapping << form << 1;
            }
        }
        // When the key is let go and pressed again apart, the first press plus each of the 25
        // repeats is its own press, giving 26.
        QTest::newRow("move key let go and pressed again")
            << "move" << RepeatForm::releaseAndPressApart << kRepeats + 1;
    }
    void aHeldKeyIsOnePress() {
        QFETCH(QString, mapping);
        QFETCH(RepeatForm, repeats);
        QFETCH(int, presses);
        AspectRatioWindowController* window = openPlaying(507);
        QVERIFY(window);
        if (mapping == QLatin1String("move")) {
            applyPlan(window, {KeyMappingItem(KeyMappingType::move, QPointF(0.3, 0.7))});
        } else if (mapping == QLatin1String("tap")) {
            KeyMappingItem tap(KeyMappingType::tap, QPointF(0.4, 0.6));
            // The tap mapping and the mouse-look drag are bound to W so that the same held key
            // drives all three mappings.
            tap.windowsKey = 'W';
            applyPlan(window, {tap});
        } else {
            ImportedMouseConfiguration mouse = mouseLook();
            mouse.drag->windowsKey = 'W';
            mouse.drag->mode = ImportedMouseConfiguration::DragMode::view;
            applyPlan(window, {}, mouse);
            window->input().setMouseLookCursor(std::make_unique<FreeMouseLookCursor>());
        }
        // W as X names it.
        HeldKey held(window->input().deviceTextInput(), Qt::Key_W, QStringLiteral("w"), repeats,
                     25);
        QElapsedTimer clock;
        clock.start();
        held.press();
        // 25 repeats 40 ms apart hold the key for about a second.
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            QTest::qWait(40);  // the pace of X's repeats
            held.repeat();
        }
        simulated(507)->drain();
        // A tap key leaves no contact down between taps, so only move and mouse look are checked
        // for exactly one.
        if (mapping != QLatin1String("tap")) {
            QCOMPARE(simulated(507)->activeContacts().size(), 1);
        }
        held.release();
        const qint64 heldFor = clock.elapsed();
        QTRY_VERIFY(simulated(507)->activeContacts().isEmpty());
        if (mapping == QLatin1String("tap")) {
            const qsizetype taps = touchCount(507, TouchPhase::begin);
            // The interval is converted from seconds to milliseconds. A key held for T ms may tap
            // at most T / interval + 1 times, counting the tap at the press.
            const auto interval = qint64(KeyMappingInputEngine::kTapRepeatInterval * 1000);
            QVERIFY2(taps >= 1 && taps <= heldFor / interval + 1,
                     qPrintable(QStringLiteral("%1 taps in %2 ms").arg(taps).arg(heldFor)));
        } else {
            QCOMPARE(touchCount(507, TouchPhase::begin), presses);
            QCOMPARE(touchCount(507, TouchPhase::end), presses);
        }
    }

    // Whatever lifts a held mapped key's contact (the panel opening, the device's input method
    // opening) lifts it until the key's release: neither its repeats nor its release put a
    // contact down or tap again, even once the panel closed with W made a tap meanwhile. Pressed
    // anew, the key acts as usual.
    void aLiftedKeyStaysUpUntilItsRelease_data() {
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<QString>("lift");
        QTest::newRow("move key, the panel opened and closed") << "move"
                                                               << "panel";
        QTest::newRow("tap key, the panel opened and closed") << "tap"
                                                              << "panel";
        QTest::newRow("move key made a tap while the panel is open") << "move"
                                                                     << "panel, tap";
        QTest::newRow("move key, the device's input method opened and closed") << "move"
                                                                               << "input method";
    }
    void aLiftedKeyStaysUpUntilItsRelease() {
        QFETCH(QString, mapping);
        QFETCH(QString, lift);
        AspectRatioWindowController* window = openPlaying(508);
        QVERIFY(window);
        KeyMappingItem tap(KeyMappingType::tap, QPointF(0.4, 0.6));
        tap.windowsKey = 'W';
        const KeyMappingItem move(KeyMappingType::move, QPointF(0.3, 0.7));
        // The tap item is built even for move rows, because the "panel, tap" row applies it while
        // the panel is open.
        applyPlan(window, {mapping == QLatin1String("tap") ? tap : move});
        HeldKey held(window->input().deviceTextInput(), Qt::Key_W, QStringLiteral("w"),
                     RepeatForm::pressAlone, 25);
        held.press();
        held.repeat();
        // Press plus one repeat must begin exactly one contact or tap before anything lifts it.
        QCOMPARE(touchCount(508, TouchPhase::begin), 1);

        if (lift == QLatin1String("input method")) {
            window->connection().didUpdateKeyboardState(QStringLiteral("508"),
                                                        DeviceKeyboardState{true});
            // Each keyboard-state change is awaited, so the repeat in between arrives while the
            // input method is up.
            QTRY_VERIFY(window->connection().isIMEInputActive());
            held.repeat();
            window->connection().didUpdateKeyboardState(QStringLiteral("508"),
                                                        DeviceKeyboardState{false});
            QTRY_VERIFY(!window->connection().isIMEInputActive());
        } else {
            window->keyMappingPanelController().setKeyMappingPanelVisible(true);
            held.repeat();
            if (lift == QLatin1String("panel, tap")) {
                applyPlan(window, {tap});
            }
            window->keyMappingPanelController().setKeyMappingPanelVisible(false);
        }
        // Whatever lifted the contact, nothing may stay down. Focus must return to the text input
        // so the key's repeats still reach the engine.
        QTRY_VERIFY(simulated(508)->activeContacts().isEmpty());
        const qsizetype begun = touchCount(508, TouchPhase::begin);
        QCOMPARE(window->window()->focusWidget(), window->input().deviceTextInput());
        for (int repeat = 0; repeat < 5; ++repeat) {
            held.repeat();
        }
        held.release();
        // Neither further repeats nor the release may begin a touch, and no tap timer may remain.
        QCOMPARE(touchCount(508, TouchPhase::begin), begun);
        QVERIFY(window->input().keyMappingInputEngine().activeTapKeyMappingTimers().isEmpty());

        held.press();
        held.release();
        // A fresh press and release behaves normally again, beginning exactly one more touch.
        QCOMPARE(touchCount(508, TouchPhase::begin), begun + 1);
        QTRY_VERIFY(simulated(508)->activeContacts().isEmpty());
    }

    void mouseLookWarpsThePointerBack() {
        AspectRatioWindowController* window = openPlaying(505);
        QVERIFY(window);
        applyPlan(window, {}, mouseLook());
        QList<QPoint> warps;
        QList<bool> hidden;
        // The fake platform only records each warp target and each hide or show, so the test can
        // count them.
        window->input().setMouseLookCursor(std::make_unique<WarpingMouseLookCursor>(
            WarpingMouseLookCursor::Platform{[&](const QPoint& to) { warps.append(to); },
                                             [&](bool hide) { hidden.append(hide); }}));
        CloudPhoneTouchView* touchView = touchViewOf(505);
        QVERIFY(touchView);
        // Outside mouse look a click is a plain tap on the device, seen as contact 0.
        QTest::mouseClick(touchView, Qt::LeftButton);  // outside mouse look: the device's tap
        QTRY_VERIFY(!contactTrail(505, 0).isEmpty());

        QTest::keyClick(window->input().deviceTextInput(), Qt::Key_Q);
        QVERIFY(window->input().keyMappingInputEngine().isMouseLookActive());
        QCOMPARE(hidden, QList<bool>{true});
        QCOMPARE(warps.size(), 1);
        const QPoint anchor = warps.first();
        // Moving 40 pixels down from the anchor warps the pointer back, giving a second warp.
        moveMouse(touchView, anchor + QPoint(0, 40));
        QCOMPARE(warps.size(), 2);
        // The move caused by the warp itself lands on the anchor and must not warp again.
        moveMouse(touchView, anchor);  // the warp's own move
        QCOMPARE(warps.size(), 2);
        const double height = touchView->parentWidget()->height();
        QTRY_COMPARE(contactTrail(505, 1).size(), 2);
        // The drag contact's y changes by 40 pixels normalized by the touch view's parent height.
        QVERIFY(near(contactTrail(505, 1).last(), QPointF(0.5, 0.5 - 40 / height)));

        QTest::mousePress(touchView, Qt::LeftButton);
        // A press during mouse look holds the trigger point as contact 2.
        QCOMPARE(window->input().keyMappingInputEngine().activeMouseTriggerTouchIndex(),
                 std::optional<int>(2));
        QTest::keyClick(window->input().deviceTextInput(), Qt::Key_Q);
        QVERIFY(!window->input().keyMappingInputEngine().isMouseLookActive());
        // Leaving mouse look shows the cursor again and lifts every contact.
        QCOMPARE(hidden, (QList<bool>{true, false}));
        QTRY_VERIFY(simulated(505)->activeContacts().isEmpty());
    }

    void mouseLookWithoutWarpingShowsAHint() {
        AspectRatioWindowController* window = openPlaying(506);
        QVERIFY(window);
        applyPlan(window, {}, mouseLook());
        // A free cursor cannot warp, so mouse look shows a hint instead.
        window->input().setMouseLookCursor(std::make_unique<FreeMouseLookCursor>());
        QTest::keyClick(window->input().deviceTextInput(), Qt::Key_Q);
        QVERIFY(window->input().mouseLookHint());
        QVERIFY(window->input().mouseLookHint()->isVisibleTo(window->window()));
        saveArtifact(window->window(), QStringLiteral("mouse-look-hint"));
        CloudPhoneTouchView* touchView = touchViewOf(506);
        // Moves are measured from wherever the cursor already is, since nothing recentres it.
        const QPoint start = QCursor::pos();
        moveMouse(touchView, start + QPoint(30, 0));
        moveMouse(touchView, start + QPoint(60, 0));
        const double width = touchView->parentWidget()->width();
        // Three messages: the drag put down, then the two moves. The last one is offset by 60
        // pixels normalized by the parent's width.
        QTRY_COMPARE(contactTrail(506, 1).size(), 3);
        QVERIFY(near(contactTrail(506, 1).last(), QPointF(0.5 + 60 / width, 0.5)));
        QTest::keyClick(window->input().deviceTextInput(), Qt::Key_Q);
        QVERIFY(!window->input().mouseLookHint()->isVisibleTo(window->window()));
    }
};

QTEST_MAIN(DeviceWindowInputTest)
#include "tst_DeviceWindowInput.moc"
