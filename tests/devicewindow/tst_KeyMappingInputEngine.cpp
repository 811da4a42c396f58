/*
 * These tests drive KeyMappingInputEngine through a FakeHost that records each touch call and
 * cursor-capture request, so no device is needed. init builds a fresh view model, host and engine
 * for each test. Each test sets applied mappings or a mouse configuration on the model and feeds
 * synthetic key, flag, wheel and mouse events built from Windows key codes. It then checks the
 * handled flag the engine returns and the contacts, repeat timers and touch indices left behind.
 * Events and mappings both get their Mac key codes from WindowsKeyTable, so they match, and points
 * are compared with a small tolerance.
 */
#include "DeviceWindowTestSupport.h"
#include "devicewindow/KeyMappingInputEngine.h"
#include "keymapping/KeyMappingViewModel.h"
#include "keymapping/WindowsKeyTable.h"

#include <QTest>
#include <QTimer>

namespace {

// One recorded host call: kind names the call, and index is the touch index for down, move and up
// but stays 0 for tap and cancel.
struct Contact {
    QString kind;  // tap, down, move, up, cancel
    QPointF point;
    int index = 0;
};

// Each bool flag answers one guard query the engine asks, so a test can decline input by flipping
// a field. The 1000 by 1000 player size is what the mouse-look test relies on when it expects 100
// pixels of mouse movement to shift the contact by 0.1.
class FakeHost : public KeyMappingInputHost {
public:
    bool active = true;
    bool idle = false;
    bool ime = false;
    bool panel = false;
    std::optional<QSizeF> player = QSizeF(1000, 1000);
    QList<Contact> contacts;
    QList<bool> cursorCaptures;

    // Idle wins over active: setting idle alone makes the host report not active and connected, so
    // tests need not clear active too.
    bool isActiveAndConnected() const override { return active && !idle; }
    bool isDisconnectedForIdle() const override { return idle; }
    bool isIMEInputActive() const override { return ime; }
    bool isKeyMappingPanelVisible() const override { return panel; }
    std::optional<QSizeF> playerSize() const override { return player; }
    void tap(const QPointF& point) override { contacts.append({QStringLiteral("tap"), point}); }
    void touchDown(const QPointF& point, int index) override {
        contacts.append({QStringLiteral("down"), point, index});
    }
    void touchMove(const QPointF& point, int index) override {
        contacts.append({QStringLiteral("move"), point, index});
    }
    void touchUp(const QPointF& point, int index) override {
        contacts.append({QStringLiteral("up"), point, index});
    }
    void cancelTouches() override { contacts.append({QStringLiteral("cancel"), {}}); }
    void setCursorCaptured(bool captured) override { cursorCaptures.append(captured); }
};

// 16 is the Windows virtual-key code for Shift; the look key is the Windows code for Q, which
// equals its ASCII letter.
constexpr int kShift = 16;
constexpr int kLookKey = 'Q';

// Falls back to 0 when the table has no Mac code for the key, so unknown keys still build an
// event.
quint16 macKeyCode(int windowsKey) {
    return WindowsKeyTable::windowsKeyName(windowsKey).macKeyCode.value_or(0);
}

KeyEventRecord key(KeyEventRecord::Type type, int windowsKey, bool repeat = false) {
    // The text is the lower-cased character of the Windows code, which is right only for letters
    // and digits, where the Windows code equals the ASCII character; modifier flags are 0.
    return {type, macKeyCode(windowsKey), QString(QChar(windowsKey)).toLower(), 0, repeat};
}
KeyEventRecord down(int windowsKey, bool repeat = false) {
    return key(KeyEventRecord::Type::keyDown, windowsKey, repeat);
}
KeyEventRecord up(int windowsKey) {
    return key(KeyEventRecord::Type::keyUp, windowsKey);
}
KeyEventRecord shift(bool pressed) {
    // Shift arrives as a flags change, not a key event: pressing reports only the shift flag, and
    // releasing reports no flags at all.
    return {KeyEventRecord::Type::flagsChanged, macKeyCode(kShift), QString(),
            pressed ? quint32(KeyEventRecord::shiftFlag) : 0, false};
}

// second is the optional other key of a combination, so tapItem(kShift, p, '1') is Shift+1 while
// tapItem(kShift, p) is Shift alone.
KeyMappingItem tapItem(int windowsKey, QPointF point, std::optional<int> second = {}) {
    KeyMappingItem item(KeyMappingType::tap, point);
    item.windowsKey = windowsKey;
    item.keyCode = macKeyCode(windowsKey);
    item.keyDisplayName = WindowsKeyTable::windowsKeyDisplayName(windowsKey);
    item.secondWindowsKey = second;
    return item;
}

// A move item driven by one key as its "up" direction.
KeyMappingItem moveItem(int upKey, QPointF point) {
    // Binds only the up direction, so a press moves the contact upward from point and the other
    // directions stay unbound.
    KeyMappingItem item(KeyMappingType::move, point);
    item.directionBindings = {
        {KeyMappingDirection::up, KeyMappingKeyBinding{macKeyCode(upKey), upKey, {}, {}, {}}}};
    return item;
}

void comparePoint(const QPointF& actual, const QPointF& expected) {
    // Each axis may differ by less than 0.002, which absorbs rounding in values such as 0.12
    // divided by the square root of 2.
    QVERIFY2(qAbs(actual.x() - expected.x()) < 0.002 && qAbs(actual.y() - expected.y()) < 0.002,
             qPrintable(QStringLiteral("(%1, %2) != (%3, %4)")
                            .arg(actual.x())
                            .arg(actual.y())
                            .arg(expected.x())
                            .arg(expected.y())));
}

}  // namespace

class KeyMappingInputEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<KeyMappingViewModel> m_model;
    std::unique_ptr<FakeHost> m_host;
    // The engine is built from references to the model and host, so it is declared last and must
    // be destroyed first.
    std::unique_ptr<KeyMappingInputEngine> m_engine;

    // Puts the drag start at the player centre, (0.5, 0.5), and the fire trigger at (0.8, 0.9).
    // Mouse-look tests compare recorded points against these two values.
    void useMouseLook(ImportedMouseConfiguration::DragMode mode) {
        ImportedMouseConfiguration::Drag drag;
        drag.windowsKey = kLookKey;
        drag.mode = mode;
        drag.normalizedPoint = QPointF(0.5, 0.5);
        m_model->appliedMouseConfiguration.drag = drag;
        m_model->appliedMouseConfiguration.triggerPoint = QPointF(0.8, 0.9);
    }

private Q_SLOTS:
    void init() {
        // The callback is ignored, so nothing the model saves leaves the test.
        m_model = std::make_unique<KeyMappingViewModel>([](const QString&, const auto&) {});
        m_host = std::make_unique<FakeHost>();
        m_engine = std::make_unique<KeyMappingInputEngine>(*m_model, *m_host);
    }
    void cleanup() {
        // The engine is reset before the host and model because it refers to both.
        m_engine.reset();
        m_host.reset();
        m_model.reset();
    }

    // Opposite directions cancel, so left with right, or all four keys, leave the point unchanged.
    // Up lowers y and down raises it. The diagonal row expects a radius of 0.12 split over both
    // axes: 0.12 / 1.414 ≈ 0.0849 gives (0.2151, 0.7849). In the edge row, up plus right from
    // (0.95, 0.05) would reach (1.0349, -0.0349), which is clamped to (1, 0).
    void moveTarget_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QList<int>>("held");  // KeyMappingDirection values
        QTest::addColumn<QPointF>("target");
        const int up = int(KeyMappingDirection::up), left = int(KeyMappingDirection::left);
        const int down = int(KeyMappingDirection::down), right = int(KeyMappingDirection::right);
        QTest::newRow("none") << QPointF(0.3, 0.7) << QList<int>{} << QPointF(0.3, 0.7);
        QTest::newRow("left and right cancel")
            << QPointF(0.3, 0.7) << QList<int>{left, right} << QPointF(0.3, 0.7);
        QTest::newRow("all four") << QPointF(0.3, 0.7) << QList<int>{up, left, down, right}
                                  << QPointF(0.3, 0.7);
        QTest::newRow("diagonal keeps the radius")
            << QPointF(0.3, 0.7) << QList<int>{down, left}
            << QPointF(0.3 - 0.12 / M_SQRT2, 0.7 + 0.12 / M_SQRT2);
        QTest::newRow("clamped at the edge")
            << QPointF(0.95, 0.05) << QList<int>{up, right} << QPointF(1.0, 0.0);
    }
    void moveTarget() {
        QFETCH(QPointF, point);
        QFETCH(QList<int>, held);
        QFETCH(QPointF, target);
        // The data column stores directions as ints so QTest can carry them; they are turned back
        // into the enum set here.
        KeyMappingDirections directions;
        for (const int direction : held) {
            directions.insert(KeyMappingDirection(direction));
        }
        // normalizedMoveTarget is static, so this row needs no engine state or host.
        comparePoint(KeyMappingInputEngine::normalizedMoveTarget(
                         KeyMappingItem(KeyMappingType::move, point), directions),
                     target);
    }

    // The first press taps once and starts a 120 ms repeat timer. A key-down flagged as an
    // autorepeat adds no tap and no second timer, so repeats come only from the timer.
    void tapRepeatsWhileHeld() {
        const KeyMappingItem item = tapItem('F', QPointF(0.2, 0.4));
        m_model->appliedKeyMappings = {item};
        QVERIFY(m_engine->handleKeyDown(down('F')));
        QCOMPARE(m_host->contacts.size(), 1);
        QCOMPARE(m_engine->activeTapKeyMappingTimers().size(), 1);
        QCOMPARE(m_engine->activeTapKeyMappingTimers().first()->interval(), 120);
        QVERIFY(m_engine->handleKeyDown(down('F', true)));
        QCOMPARE(m_host->contacts.size(), 1);
        QCOMPARE(m_engine->activeTapKeyMappingTimers().size(), 1);
        // QTRY_VERIFY polls until the timer has added at least two more taps, or fails when it
        // times out.
        QTRY_VERIFY(m_host->contacts.size() >= 3);
        QVERIFY(m_engine->handleKeyUp(up('F')));
        QVERIFY(m_engine->activeTapKeyMappingTimers().isEmpty());
        const qsizetype taps = m_host->contacts.size();
        // Proves that no repeat comes after the release.
        QTest::qWait(300);
        QCOMPARE(m_host->contacts.size(), taps);
    }

    // The repeat timer must stop by itself once the host reports not active, with no key-up sent.
    // Only the first tap is expected.
    void tapTimerEndsWhenTheWindowStopsBeingActive() {
        m_model->appliedKeyMappings = {tapItem('F', QPointF(0.2, 0.4))};
        QVERIFY(m_engine->handleKeyDown(down('F')));
        m_host->active = false;
        QTRY_VERIFY(m_engine->activeTapKeyMappingTimers().isEmpty());
        QCOMPARE(m_host->contacts.size(), 1);
    }

    void tappedModifierTapsOnce() {
        // Shift alone and Shift+1: Shift waits for the combination, then taps on release.
        m_model->appliedKeyMappings = {tapItem(kShift, QPointF(0.1, 0.1)),
                                       tapItem(kShift, QPointF(0.9, 0.9), '1')};
        // Pressing Shift is not handled and taps nothing, because a Shift+1 mapping exists and the
        // press could still become that combination.
        QVERIFY(!m_engine->handleFlagsChanged(shift(true)));
        QVERIFY(m_host->contacts.isEmpty());
        // Releasing Shift with no second key resolves to Shift alone, which taps at (0.1, 0.1).
        QVERIFY(m_engine->handleFlagsChanged(shift(false)));
        QCOMPARE(m_host->contacts.size(), 1);
        comparePoint(m_host->contacts.first().point, QPointF(0.1, 0.1));
        // The tap made on a modifier's release starts no repeat timer.
        QVERIFY(m_engine->activeTapKeyMappingTimers().isEmpty());
    }

    // Ten move mappings on keys A to J are pressed in order. The test expects touch indices 1 to 9
    // to be handed out and the tenth key, J, to get no contact.
    void tenthMoveGetsNoContact() {
        QList<KeyMappingItem> items;
        for (int index = 0; index < 10; ++index) {
            items.append(moveItem('A' + index, QPointF(0.05 * index, 0.5)));
        }
        m_model->appliedKeyMappings = items;
        for (int index = 0; index < 10; ++index) {
            m_engine->handleKeyDown(down('A' + index));
        }
        QCOMPARE(m_engine->activeMoveKeyMappingTouches().size(), 9);
        // The touch map is keyed by item id, so the values are sorted before they are compared
        // with the expected indices.
        QList<int> indices = m_engine->activeMoveKeyMappingTouches().values();
        std::ranges::sort(indices);
        QCOMPARE(indices, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QVERIFY(!m_engine->activeMoveKeyMappingTouches().contains(items.last().id));
        // Releasing one frees its index for the next press.
        m_engine->handleKeyUp(up('C'));
        // J never got a contact, so it is released here and pressed again to take the index C
        // freed. C, the third key, held index 3.
        m_engine->handleKeyUp(up('J'));
        m_engine->handleKeyDown(down('J'));
        QCOMPARE(m_engine->activeMoveKeyMappingTouches().value(items.last().id), 3);
        m_engine->releaseAllMoveKeyMappings();
        QVERIFY(m_engine->activeMoveKeyMappingTouches().isEmpty());
        // Releasing every move mapping is expected to end with a single cancel call rather than
        // one up per touch.
        QCOMPARE(m_host->contacts.last().kind, QStringLiteral("cancel"));
    }

    // One wheel step on a tap mapping gives a single tap. On a move mapping it gives a whole down,
    // move, up sequence within one call.
    void wheel_data() {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("tap mapping") << false << QStringList{"tap"};
        QTest::newRow("move mapping") << true << QStringList{"down", "move", "up"};
    }
    void wheel() {
        QFETCH(bool, move);
        QFETCH(QStringList, kinds);
        KeyMappingItem item = move ? moveItem(KeyMappingInputEngine::kWheelUpKey, QPointF(0.5, 0.5))
                                   : tapItem(KeyMappingInputEngine::kWheelUpKey, QPointF(0.5, 0.5));
        m_model->appliedKeyMappings = {item};
        // Two steps are sent so the second proves that the first left no touch or state behind.
        for (int event = 0; event < 2; ++event) {
            m_host->contacts.clear();
            QVERIFY(m_engine->handleWheel(120));
            QStringList seen;
            for (const Contact& contact : m_host->contacts) {
                seen << contact.kind;
            }
            QCOMPARE(seen, kinds);
            QVERIFY(m_engine->activeMoveKeyMappingTouches().isEmpty());
        }
        QVERIFY(!m_engine->handleWheel(-120));  // key 154 is not bound
        // A zero delta is neither direction and is not handled.
        QVERIFY(!m_engine->handleWheel(0));
    }

    // In sight mode each press toggles mouse look and releases change nothing. In view mode mouse
    // look lasts only while the key is held.
    void mouseLookKey_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<bool>>("presses");  // true press, false release
        QTest::addColumn<QList<bool>>("activeAfter");
        const int sight = int(ImportedMouseConfiguration::DragMode::sight);
        const int view = int(ImportedMouseConfiguration::DragMode::view);
        QTest::newRow("sight toggles on presses") << sight << QList<bool>{true, false, true, false}
                                                  << QList<bool>{true, true, false, false};
        QTest::newRow("view holds")
            << view << QList<bool>{true, false, true} << QList<bool>{true, false, true};
    }
    void mouseLookKey() {
        QFETCH(int, mode);
        QFETCH(QList<bool>, presses);
        QFETCH(QList<bool>, activeAfter);
        useMouseLook(ImportedMouseConfiguration::DragMode(mode));
        for (qsizetype step = 0; step < presses.size(); ++step) {
            QVERIFY(presses.at(step) ? m_engine->handleKeyDown(down(kLookKey))
                                     : m_engine->handleKeyUp(up(kLookKey)));
            QCOMPARE(m_engine->isMouseLookActive(), activeAfter.at(step));
            // A look touch index is expected exactly when mouse look is active.
            QCOMPARE(m_engine->activeMouseLookTouchIndex().has_value(), activeAfter.at(step));
        }
    }

    void mouseLookMovementAndReturn() {
        useMouseLook(ImportedMouseConfiguration::DragMode::sight);
        // Before mouse look starts, mouse movement and the left button are both declined.
        QVERIFY(!m_engine->handleMouseLookMove(QPointF(10, 0)));
        QVERIFY(!m_engine->handleMouseButton(Qt::LeftButton, true));  // no trigger outside
        QVERIFY(m_engine->handleKeyDown(down(kLookKey)));
        // Entering mouse look asks the host once to capture the cursor.
        QCOMPARE(m_host->cursorCaptures, QList<bool>{true});
        m_host->contacts.clear();

        QVERIFY(m_engine->handleMouseLookMove(QPointF(0, 100)));  // mouse down, contact up
        // 100 pixels over a 1000-pixel player is 0.1, so the contact goes from y 0.5 to 0.4.
        comparePoint(m_host->contacts.last().point, QPointF(0.5, 0.4));
        QVERIFY(m_engine->handleMouseLookMove(QPointF(460, 0)));  // x would be 0.96
        // The test expects the step that would reach x 0.96 to record no contact and to put the
        // look point back at the drag centre.
        QCOMPARE(m_host->contacts.size(), 1);
        comparePoint(*m_engine->mouseLookPoint(), QPointF(0.5, 0.5));
        QVERIFY(m_engine->handleMouseLookMove(QPointF(100, 0)));
        // This step starts from the reset centre, so 100 pixels gives x 0.6 rather than 1.06.
        comparePoint(m_host->contacts.last().point, QPointF(0.6, 0.5));

        QVERIFY(m_engine->handleMouseButton(Qt::LeftButton, true));
        // The trigger gets touch index 2, since index 1 belongs to the look contact. It lands on
        // the configured trigger point.
        QCOMPARE(m_engine->activeMouseTriggerTouchIndex(), std::optional<int>(2));
        comparePoint(m_host->contacts.last().point, QPointF(0.8, 0.9));
        m_engine->exitMouseLook();
        QStringList ends;
        for (const Contact& contact : m_host->contacts.mid(m_host->contacts.size() - 2)) {
            ends << contact.kind + QString::number(contact.index);
        }
        // Leaving mouse look lifts the trigger touch before the look touch, then releases the
        // cursor capture.
        QCOMPARE(ends, (QStringList{"up2", "up1"}));
        QCOMPARE(m_host->cursorCaptures, (QList<bool>{true, false}));
        QVERIFY(!m_engine->handleMouseButton(Qt::LeftButton, true));
    }

    // Each row sets one blocking state. Each row must make the engine decline key-down, key-up and
    // flag changes and refuse mouse input, even with a right-button mapping in place.
    void guardsDeclineEveryEntryPoint_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("panel open") << QStringLiteral("panel");
        QTest::newRow("device input method") << QStringLiteral("ime");
        QTest::newRow("idle") << QStringLiteral("idle");
    }
    void guardsDeclineEveryEntryPoint() {
        QFETCH(QString, state);
        m_model->appliedKeyMappings = {tapItem('F', QPointF(0.5, 0.5)),
                                       tapItem(kShift, QPointF(0.5, 0.5)),
                                       tapItem(KeyMappingInputEngine::kRightButtonKey, {})};
        // Exactly one of the three flags is set for each row, so each guard is checked alone.
        m_host->panel = state == QStringLiteral("panel");
        m_host->ime = state == QStringLiteral("ime");
        m_host->idle = state == QStringLiteral("idle");
        QVERIFY(!m_engine->handleKeyDown(down('F')));
        QVERIFY(!m_engine->handleKeyUp(up('F')));
        QVERIFY(!m_engine->handleFlagsChanged(shift(true)));
        QVERIFY(!m_engine->acceptsMouseInput());
        QVERIFY(m_host->contacts.isEmpty());
    }

    // A key let go while keys are declined is up for what comes after: W+E does not tap on E
    // alone, nor Shift+1 on 1 alone.
    void aKeyLetGoWhileDeclinedIsUp_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("modifier");
        QTest::newRow("W let go while idle") << QStringLiteral("idle") << false;
        QTest::newRow("W let go with the panel open") << QStringLiteral("panel") << false;
        QTest::newRow("W let go with the device input method") << QStringLiteral("ime") << false;
        QTest::newRow("Shift let go while idle") << QStringLiteral("idle") << true;
    }
    // The first key's press is not handled because its combination is still open. It is then
    // released while input is declined, and pressing the second key after the guards clear must
    // not tap the combination.
    void aKeyLetGoWhileDeclinedIsUp() {
        QFETCH(QString, state);
        QFETCH(bool, modifier);
        const int first = modifier ? kShift : 'W';
        const int second = modifier ? '1' : 'E';
        m_model->appliedKeyMappings = {tapItem(first, QPointF(0.5, 0.5), second)};
        QVERIFY(modifier ? !m_engine->handleFlagsChanged(shift(true))
                         : !m_engine->handleKeyDown(down(first)));
        m_host->panel = state == QStringLiteral("panel");
        m_host->ime = state == QStringLiteral("ime");
        m_host->idle = state == QStringLiteral("idle");
        QVERIFY(modifier ? !m_engine->handleFlagsChanged(shift(false))
                         : !m_engine->handleKeyUp(up(first)));
        // The chained assignment clears all three guards at once.
        m_host->panel = m_host->ime = m_host->idle = false;
        QVERIFY(!m_engine->handleKeyDown(down(second)));
        QVERIFY(m_host->contacts.isEmpty());
    }

    // The mapping is put in the editable list rather than the applied one. While a key capture is
    // pending, a key-down is taken even with the panel open, and it must not turn into a touch.
    void pendingCaptureTakesKeysWithThePanelOpen() {
        KeyMappingItem item = tapItem('F', QPointF(0.5, 0.5));
        m_model->keyMappings = {item};
        m_model->beginKeyCapture(item.id, std::nullopt);
        m_host->panel = true;
        QVERIFY(m_engine->handleKeyDown(down('G')));
        QVERIFY(m_host->contacts.isEmpty());
    }

    // A mapped key is a game control and keeps its name; any other key, one that types text or
    // one that types nothing, shows neither its characters nor its codes.
    void keyLines() {
        // LineCapture collects console output so the exact log lines can be compared.
        LineCapture lines;
        m_model->appliedKeyMappings = {tapItem('F', QPointF(0.5, 0.5))};
        m_engine->handleKeyDown(down('F'));
        // The expected output has three lines, one per key-down, so the key-up of F is expected to
        // log nothing.
        m_engine->handleKeyUp(up('F'));
        m_engine->handleKeyDown(down('G'));
        // 112 is the Windows virtual-key code for F1, a key that types no characters.
        constexpr int kF1 = 112;
        m_engine->handleKeyDown(
            {KeyEventRecord::Type::keyDown, macKeyCode(kF1), QString(), 0, false});
        const QString f = QString::number(macKeyCode('F'));
        QCOMPARE(
            LineCapture::console(),
            (QStringList{QStringLiteral("[KEYMAPPING] keyEvent characters=f eventKeyCode=") + f +
                             QStringLiteral(" eventWindowsKey=70 matched=true "
                                            "mappingKey=F mappingMacKeyCode=") +
                             f +
                             QStringLiteral(" mappingWindowsKey=70 "
                                            "mappingSecondWindowsKey=nil"),
                         QStringLiteral("[KEYMAPPING] keyEvent characters=*** "
                                        "eventKeyCode=*** eventWindowsKey=*** matched=false"),
                         QStringLiteral("[KEYMAPPING] keyEvent characters=*** "
                                        "eventKeyCode=*** eventWindowsKey=*** matched=false")}));
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(KeyMappingInputEngineTest)
#include "tst_KeyMappingInputEngine.moc"
