/*
 * Exercises the key-mapping side panel of a device window under Qt Test: opening it widens the
 * window and closing it restores the size, plan file names become display names, and built-in and
 * custom plans are listed, saved, renamed and deleted. It also covers dragging, scrolling, editing
 * and removing the markers on the overlay. Each case opens a window either for a registered
 * playing device or for an id the session does not know, then drives it through the right strip's
 * switch and the panel's buttons. It then checks the window's KeyMappingViewModel, the overlay's
 * markers and the files under keyMappingRoot(). ScriptedAlerts stands in for the panel's prompts
 * so that answers come from queued values and every question is recorded. initTestCase writes a
 * plan package to disk before the devices are set up, and cleanup closes every window between
 * cases.
 */
#include "DeviceWindowTestSupport.h"
#include "KeyMappingTestSupport.h"
#include "OffscreenScreens.h"
#include "PlayingDevices.h"
#include "devicewindow/AspectRatioWindowController.h"
#include "devicewindow/ControlButtonController.h"
#include "devicewindow/KeyEditorPopup.h"
#include "devicewindow/KeyMappingAlerts.h"
#include "devicewindow/KeyMappingMarkerView.h"
#include "devicewindow/KeyMappingOverlayController.h"
#include "devicewindow/KeyMappingOverlayView.h"
#include "devicewindow/KeyMappingPanelController.h"
#include "devicewindow/KeyMappingPanelView.h"
#include "devicewindow/WindowActiveManager.h"
#include "devicewindow/WindowGeometryController.h"
#include "devicewindow/WindowManager.h"
#include "keymapping/KeyMappingViewModel.h"
#include "session/CloudPhoneCommunicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// Package name matching the packageNamePattern written in initTestCase, so the game's package plan
// is found for it; custom plans for it are saved with this prefix, as in
// "com.example.game_Fast.kmp".
const QString kGame = QStringLiteral("com.example.game");

// Answers the panel's questions as each case scripts them.
class ScriptedAlerts : public KeyMappingAlerts {
public:
    // Answers handed out front-first by askText; once the list is empty, askText returns
    // std::nullopt.
    QList<std::optional<QString>> textAnswers;
    // Returned by every confirm call until a case changes it, so a case can set it before clicking
    // delete.
    bool confirmAnswer = true;
    // Every question asked, in order, as "message:initialText" for askText or
    // "message:informativeText" for confirm; cases compare the last entry and check that the list
    // is empty when no prompt should appear.
    QStringList asked;

    // Records the question before answering, so a question is logged even when no answer is
    // queued.
    std::optional<QString> askText(QWidget*, const QString& message, const QString&,
                                   const QString& initialText) override {
        asked << message + QLatin1Char(':') + initialText;
        return textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
    }
    bool confirm(QWidget*, const QString& message, const QString& informativeText,
                 const QString&) override {
        asked << message + QLatin1Char(':') + informativeText;
        return confirmAnswer;
    }
};

// The texts of a layout's widgets, top to bottom and left to right.
void collectTexts(QLayout* layout, QStringList& texts);
// Labels give their text. Buttons give their own text or, when that is empty, the joined texts of
// their child QLabels. Combo boxes give their current text. Any other widget is searched through
// its layout. Widgets placed outside a layout are never visited, and empty texts are skipped.
void collectTexts(QWidget* widget, QStringList& texts) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        text = button->text();
        if (text.isEmpty()) {
            for (QLabel* caption : button->findChildren<QLabel*>()) {
                text += caption->text();
            }
        }
    } else if (auto* popup = qobject_cast<QComboBox*>(widget)) {
        text = popup->currentText();
    } else if (widget->layout()) {
        collectTexts(widget->layout(), texts);
    }
    if (!text.isEmpty()) {
        texts << text;
    }
}
// Walks the layout's items in index order, recursing into nested layouts; spacers have neither a
// widget nor a layout and add nothing.
void collectTexts(QLayout* layout, QStringList& texts) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (item->widget()) {
            collectTexts(item->widget(), texts);
        } else if (item->layout()) {
            collectTexts(item->layout(), texts);
        }
    }
}

// Shorthand for the window's panel controller, which owns the panel view and the plan actions.
KeyMappingPanelController& panelOf(AspectRatioWindowController* window) {
    return window->keyMappingPanelController();
}

// Shorthand for the window's overlay controller, which owns the marker layer and the key editor
// popover.
KeyMappingOverlayController& overlayOf(AspectRatioWindowController* window) {
    return window->keyMappingOverlayController();
}

// The key-mapping switch of the right strip, as the user clicks it.
void clickKeyMappingButton(AspectRatioWindowController* window) {
    // Clicking the real tool button, rather than calling the controller, also runs through the
    // button's checked state that the cases assert on.
    window->controlButtonController().controlButton(ControlButtonID::keyboardMapping)->click();
}

// Item texts of the preset popup in display order. The panel must be open, because
// keyMappingPanelView() is null once the panel closes, as panelWidensTheWindowAndBuildsItsContent
// checks.
QStringList popupItems(AspectRatioWindowController* window) {
    QStringList items;
    QComboBox* popup = panelOf(window).keyMappingPanelView()->presetPopup();
    for (int index = 0; index < popup->count(); ++index) {
        items << popup->itemText(index);
    }
    return items;
}

// The UUID without braces and in upper case, the form the cases pass to the overlay's marker()
// lookup.
QString idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

// Each case uses its own device id, so windows and devices from one case cannot answer for another
// even before cleanup has run.
class KeyMappingPanelTest : public QObject {
    Q_OBJECT

    PlayingDevices m_devices;
    // Captures console lines so that cases can filter for the "[KEYMAPPING] id=" lines logged when
    // markers are built; it is created in initTestCase, cleared after each case and destroyed in
    // cleanupTestCase.
    std::unique_ptr<LineCapture> m_lines;

    // A registered, playing device with `foreground` in front, its window active.
    static AspectRatioWindowController* openPlaying(qint64 id, const QString& foreground) {
        // Returns nullptr when the device cannot be registered, so each caller must QVERIFY the
        // result before using it.
        if (!PlayingDevices::add(id)) {
            return nullptr;
        }
        // The foreground app is set before the window opens, so the first matching by the panel
        // already sees the game's package.
        simulated(id)->setForegroundApp(foreground);
        return PlayingDevices::openActive(id);
    }

    // A window whose device the session does not know.
    AspectRatioWindowController* openUnregistered(qint64 id) {
        // The title is "U" followed by the id. Making the device active is required because the
        // switch ignores clicks while another device is active.
        AspectRatioWindowController* window =
            WindowManager::shared().openWindow(id, QStringLiteral("U%1").arg(id));
        WindowActiveManager::shared().setActiveDevice(id);
        return window;
    }

    // Opens the panel, which applies the game's one-key plan, and closes it again.
    static bool appliedThroughThePanel(AspectRatioWindowController* window) {
        // The first click opens the panel, which matches the foreground game and applies game.kmp,
        // whose single key gives exactly one applied mapping.
        clickKeyMappingButton(window);
        if (!QTest::qWaitFor([window] {
                return window->keyMappingViewModel().appliedKeyMappings.size() == 1;
            })) {
            // Returns false when either wait times out, so the caller's QVERIFY fails instead of
            // the case going on with an unapplied plan.
            return false;
        }
        clickKeyMappingButton(window);
        // The second click closes the panel; the applied mappings stay, which the closed-panel
        // cases rely on.
        return QTest::qWaitFor([window] { return !panelOf(window).isKeyMappingPanelVisible(); });
    }

    static bool openPanel(AspectRatioWindowController* window, const QString& settledStatus) {
        // The settled status text marks that matching has finished, so the case does not act while
        // the panel is still loading.
        clickKeyMappingButton(window);
        return QTest::qWaitFor(
            [&] { return window->keyMappingViewModel().keyMappingStatusText == settledStatus; });
    }

private Q_SLOTS:
    void initTestCase() {
        // Created before the devices start, so lines logged during setup are captured too.
        m_lines = std::make_unique<LineCapture>();
        // The plan package as if unpacked earlier, so that nothing is downloaded.
        QDir(keyMappingRoot()).removeRecursively();
        // The index file maps the game's package pattern to game.kmp. game.kmp holds one point
        // mapping at (5000, 5000), which later cases expect at the middle of the video; the log
        // line checked later shows its key as "key=Q".
        const QString package = keyMappingRoot() + QStringLiteral("package_configs_1005/");
        QVERIFY(writeFile(
            package + QStringLiteral("dir_kmps.dir"),
            R"({"kmps":[{"packageNamePattern":"com.example.game","fileName":"game.kmp"}]})"));
        QVERIFY(writeFile(package + QStringLiteral("game.kmp"),
                          R"({"keyboardMappings":[{"class":"ClassKeyboardPoint",
                              "data":{"key":81,"point":{"x":5000,"y":5000}}}]})"));
        // Set up only after the files exist, so any plan lookup during setup already finds the
        // package.
        QVERIFY(m_devices.setUp());
    }

    void cleanup() {
        // Closing every window and clearing captured lines keeps each case's log filters and
        // marker counts limited to its own work.
        PlayingDevices::closeAll();
        LineCapture::clear();
    }

    void cleanupTestCase() {
        m_lines.reset();
        PlayingDevices::tearDown();
    }

    // An unregistered device has no plan, so the panel settles on the status for no custom plan
    // and the popup stays disabled.
    void panelWidensTheWindowAndBuildsItsContent() {
        AspectRatioWindowController* window = openUnregistered(4101);
        QToolButton* button =
            window->controlButtonController().controlButton(ControlButtonID::keyboardMapping);
        QTRY_VERIFY(window->window()->isVisible());
        const QRect closed = window->window()->geometry();
        const QSize video = window->mainView()->size();

        QVERIFY(openPanel(window, QStringLiteral("暂无自定义方案，可新建并保存")));
        // The panel adds 280 pixels to the right while the top-left corner stays put. The video
        // keeps its size, and the growth is not counted as a user resize.
        const QRect open(closed.topLeft(), QSize(closed.width() + 280, closed.height()));
        QTRY_COMPARE(window->window()->geometry(), open);
        QTRY_COMPARE(window->mainView()->size(), video);
        QVERIFY(!window->geometry().hasUserResizedWindow());
        QVERIFY(button->isChecked());
        QCOMPARE(window->keyMappingPanel()->width(), 280);
        QStringList texts;
        // Texts of the panel's stack, top to bottom and left to right, as collectTexts gathers
        // them from labels, buttons, tile captions and the popup.
        collectTexts(panelOf(window).keyMappingPanelView()->stack(), texts);
        QCOMPARE(texts,
                 (QStringList{"按键设置", "×", "预设方案", "+ 新建方案", "将按键拖到屏幕对应位置：",
                              "普通点击", "键盘行走", "暂无自定义方案，可新建并保存",
                              "暂无按键映射", "在屏幕上显示按键", "还原", "保存"}));
        QVERIFY(!panelOf(window).keyMappingPanelView()->presetPopup()->isEnabled());

        // Asking for the panel while it is already open must leave the geometry alone; a second
        // widening would give 560 extra pixels.
        panelOf(window).setKeyMappingPanelVisible(true);
        // Proves that the open panel does not widen the window again.
        QTest::qWait(50);
        QCOMPARE(window->window()->geometry(), open);

        // Another window's device takes input: the switch does nothing.
        WindowActiveManager::shared().setActiveDevice(4999);
        clickKeyMappingButton(window);
        QVERIFY(panelOf(window).isKeyMappingPanelVisible());
        QVERIFY(button->isChecked());

        WindowActiveManager::shared().setActiveDevice(4101);
        // Closing returns the window to its exact earlier geometry, drops the panel view and hides
        // the panel container.
        clickKeyMappingButton(window);
        QTRY_COMPARE(window->window()->geometry(), closed);
        QTRY_COMPARE(window->mainView()->size(), video);
        QVERIFY(!window->geometry().hasUserResizedWindow());
        QVERIFY(!button->isChecked());
        QVERIFY(!panelOf(window).keyMappingPanelView());
        QVERIFY(window->keyMappingPanel()->isHidden());
    }

    void editedItemsAreNotReplacedByMatching() {
        AspectRatioWindowController* window = openUnregistered(4102);
        KeyMappingViewModel& model = window->keyMappingViewModel();
        // A mapping added and a status set before the panel opens stand for edits in progress.
        model.addMapping(KeyMappingType::tap);
        model.keyMappingStatusText = QStringLiteral("编辑中");
        clickKeyMappingButton(window);
        // Proves that no matching comes to replace the edited items.
        QTest::qWait(100);
        // The status is unchanged and no package was auto-loaded, which shows that opening the
        // panel skipped matching.
        QCOMPARE(model.keyMappingStatusText, QStringLiteral("编辑中"));
        QCOMPARE(model.autoLoadedPackageName, std::nullopt);
        // The empty label stays hidden and one marker exists, both coming from the single edited
        // item.
        QVERIFY(panelOf(window).keyMappingPanelView()->emptyLabel()->isHidden());
        QCOMPARE(overlayOf(window).keyMappingOverlayContainer()->markers().size(), 1);
    }

    // Rows for keyMappingPlanDisplayName. Custom plans lose the "com.example.game_" prefix and the
    // ".kmp" extension and fall back to the default custom name when nothing remains. Package
    // plans keep the prefix, are trimmed, and lose only the last extension, so "v1.2.kmp" becomes
    // "v1.2".
    void displayNames_data() {
        QTest::addColumn<KeyMappingPlanSource>("source");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("name");
        const auto custom = KeyMappingPlanSource::custom;
        const auto package = KeyMappingPlanSource::packageConfigs;
        QTest::newRow("user plan named after the game") << custom << "com.example.game.kmp"
                                                        << "自定义方案";
        QTest::newRow("user plan with a name") << custom << "com.example.game_Fast.kmp"
                                               << "Fast";
        QTest::newRow("user plan of nothing but the prefix") << custom << "com.example.game_.kmp"
                                                             << "自定义方案";
        QTest::newRow("package plan keeps the prefix") << package << "com.example.game_Fast.kmp"
                                                       << "com.example.game_Fast";
        QTest::newRow("package plan trimmed") << package << "  Race Pack .kmp"
                                              << "Race Pack";
        QTest::newRow("only the last extension goes") << package << "v1.2.kmp"
                                                      << "v1.2";
    }
    void displayNames() {
        QFETCH(KeyMappingPlanSource, source);
        QFETCH(QString, fileName);
        QFETCH(QString, name);
        AspectRatioWindowController* window = openUnregistered(4103);
        // The custom-plan prefix is taken from the auto-loaded package name, so it must be set
        // before names are derived.
        window->keyMappingViewModel().autoLoadedPackageName = kGame;
        ImportedKeyMappingPlan plan;
        plan.fileName = fileName;
        plan.source = source;
        QCOMPARE(panelOf(window).keyMappingPlanDisplayName(plan), name);
    }

    void plansOfTheGameEndToEnd() {
        AspectRatioWindowController* window = openPlaying(4104, kGame);
        QVERIFY(window);
        auto alerts = std::make_shared<ScriptedAlerts>();
        panelOf(window).setKeyMappingAlerts(alerts);
        KeyMappingViewModel& model = window->keyMappingViewModel();
        clickKeyMappingButton(window);
        // Plan identifiers are "source|fileName"; the package plan is selected on its own because
        // the foreground game matches its pattern.
        QTRY_COMPARE(model.selectedPlanIdentifier,
                     std::optional<QString>("packageConfigs|game.kmp"));
        QCOMPARE(popupItems(window), QStringList{"game"});
        QCOMPARE(model.appliedKeyMappings.size(), 1);
        KeyMappingPanelView* panel = panelOf(window).keyMappingPanelView();
        // Built-in plans open with their rename button disabled.
        QVERIFY(!panel->renamePlanButton()->isEnabled());

        // Built-in plans keep their name and stay, even when their buttons would take a click.
        panel->renamePlanButton()->setEnabled(true);
        panel->deletePlanButton()->setEnabled(true);
        panel->renamePlanButton()->click();
        panel->deletePlanButton()->click();
        QVERIFY(alerts->asked.isEmpty());
        panel->renamePlanButton()->setEnabled(false);
        panel->deletePlanButton()->setEnabled(false);

        // The markers of the panel carry the touch path of the player.
        const QString line =
            LineCapture::console().filter(QStringLiteral("[KEYMAPPING] id=")).last();
        QVERIFY2(line.contains(QStringLiteral("rawTouch=(")), qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("type=tap key=Q")));

        // New plan, one tap tile and one move tile. The first item is moved to (0.75, 0.3) and the
        // plan named "Fast" before saving, which writes custom/com.example.game_Fast.kmp, applies
        // both items and closes the panel.
        panelOf(window).keyMappingPanelView()->newPlanButton()->click();
        panelOf(window).keyMappingPanelView()->addTapTile()->click();
        panelOf(window).keyMappingPanelView()->addMoveTile()->click();
        model.keyMappings.first().normalizedPoint = QPointF(0.75, 0.3);
        model.selectedPlanFileName = QStringLiteral("Fast");
        panelOf(window).keyMappingPanelView()->saveButton()->click();
        QTRY_VERIFY(!panelOf(window).isKeyMappingPanelVisible());
        QVERIFY(QFileInfo::exists(keyMappingRoot() + "custom/com.example.game_Fast.kmp"));
        QCOMPARE(model.selectedPlanIdentifier,
                 std::optional<QString>("custom|com.example.game_Fast.kmp"));
        QCOMPARE(model.appliedKeyMappings.size(), 2);
        QCOMPARE(model.keyMappingStatusText, QStringLiteral("已保存自定义方案：Fast"));

        // Edits are in place, so reopening keeps them and shows the saved plan.
        clickKeyMappingButton(window);
        panel = panelOf(window).keyMappingPanelView();
        QCOMPARE(popupItems(window), (QStringList{"Fast（自定义）", "game"}));
        QCOMPARE(panel->presetPopup()->currentIndex(), 0);
        QVERIFY(panel->renamePlanButton()->isEnabled());
        QVERIFY(panel->deletePlanButton()->isEnabled());
        // Once the window has grown, the markers are placed again on the final video size.
        KeyMappingOverlayView* overlay = overlayOf(window).keyMappingOverlayContainer();
        const QString tapID = idText(model.keyMappings.first().id);
        QTRY_VERIFY(overlay->marker(tapID) &&
                    (QRectF(overlay->marker(tapID)->geometry()).center() -
                     QPointF(0.75 * overlay->width(), 0.3 * overlay->height()))
                            .manhattanLength() <= 1);
        QCOMPARE(overlay->size(), window->mainView()->size());
        saveArtifact(window->window(), QStringLiteral("key-mapping-panel-open"));

        // An empty answer makes rename fail with the empty-name status, and the prompt showed
        // "Fast" as the initial text.
        alerts->textAnswers = {QString()};
        panel->renamePlanButton()->click();
        QTRY_COMPARE(model.keyMappingStatusText,
                     QStringLiteral("重命名方案失败：方案名称不能为空"));
        QCOMPARE(alerts->asked.last(), QStringLiteral("重命名方案:Fast"));

        // A valid answer renames the plan: the popup shows "Slow" with the custom suffix and the
        // file under the new name exists.
        alerts->textAnswers = {QStringLiteral("Slow")};
        panel->renamePlanButton()->click();
        QTRY_COMPARE(panel->presetPopup()->currentText(), QStringLiteral("Slow（自定义）"));
        QVERIFY(QFileInfo::exists(keyMappingRoot() + "custom/com.example.game_Slow.kmp"));

        // Picking the built-in plan applies it and disables the plan buttons.
        panel->presetPopup()->setCurrentIndex(1);
        Q_EMIT panel->presetPopup()->activated(1);
        QCOMPARE(model.selectedPlanIdentifier, std::optional<QString>("packageConfigs|game.kmp"));
        QCOMPARE(model.keyMappings.size(), 1);
        QVERIFY(!panel->deletePlanButton()->isEnabled());

        // Back on "Slow", a refused confirmation keeps the file, and an accepted one deletes it
        // and leaves only the built-in plan listed.
        panel->presetPopup()->setCurrentIndex(0);
        Q_EMIT panel->presetPopup()->activated(0);
        alerts->confirmAnswer = false;
        panel->deletePlanButton()->click();
        QCOMPARE(alerts->asked.last(), QStringLiteral("删除方案:确定删除“Slow”吗？"));
        QVERIFY(QFileInfo::exists(keyMappingRoot() + "custom/com.example.game_Slow.kmp"));
        alerts->confirmAnswer = true;
        panel->deletePlanButton()->click();
        QTRY_COMPARE(popupItems(window), QStringList{"game"});
        QVERIFY(!QFileInfo::exists(keyMappingRoot() + "custom/com.example.game_Slow.kmp"));
    }

    // After the plan is applied and the panel closed, the overlay shows one marker without
    // interaction, close button or edit actions.
    void appliedMarkersWithThePanelClosed() {
        AspectRatioWindowController* window = openPlaying(4105, kGame);
        QVERIFY(window);
        QVERIFY(appliedThroughThePanel(window));

        KeyMappingOverlayView* overlay = overlayOf(window).keyMappingOverlayContainer();
        QTRY_COMPARE(overlay->markers().size(), 1);
        QVERIFY(overlay->isVisible());
        QVERIFY(!overlay->allowsMarkerInteraction());
        KeyMappingMarkerView* marker = overlay->markers().first();
        QVERIFY(!marker->isCloseButtonShown());
        QVERIFY(!marker->closeAction && !marker->editAction);

        // A click on the marker reaches the device as a touch.
        const auto device = SimulatedCloud::shared()->device(QStringLiteral("4105"));
        // Draining first means only touches caused by the click are counted; the poll drains again
        // on each try.
        device->drain();
        const int before = int(device->touches().size());
        // The marker's centre in window coordinates, so the click goes through the window like a
        // real click would.
        const QPoint centre = marker->mapTo(window->window(), marker->rect().center());
        QTest::mouseClick(window->window()->windowHandle(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY((device->drain(), device->touches().size() > before));

        // Saved with the check box off: the layer goes.
        clickKeyMappingButton(window);
        panelOf(window).keyMappingPanelView()->displayCheckbox()->click();
        panelOf(window).keyMappingPanelView()->saveButton()->click();
        QTRY_VERIFY(!panelOf(window).isKeyMappingPanelVisible());
        QVERIFY(!overlayOf(window).shouldShowAppliedKeyMappingOverlay());
        QVERIFY(overlay->isHidden());
        QVERIFY(overlay->markers().isEmpty());
    }

    // Markers wait for the end of the user's drag and then stand where they were on the video.
    void appliedMarkersFollowAUserResize() {
        AspectRatioWindowController* window = openPlaying(4120, kGame);
        QVERIFY(window);
        QVERIFY(appliedThroughThePanel(window));
        KeyMappingOverlayView* overlay = overlayOf(window).keyMappingOverlayContainer();
        // The plan's one key sits in the middle of the video.
        const auto centred = [window, overlay] {
            const QList<KeyMappingMarkerView*> markers = overlay->markers();
            const QPointF middle(overlay->width() / 2.0, overlay->height() / 2.0);
            return overlay->size() == window->mainView()->size() && markers.size() == 1 &&
                   (QRectF(markers.first()->geometry()).center() - middle).manhattanLength() <= 2;
        };
        QTRY_VERIFY(centred());
        const QSize video = window->mainView()->size();
        // Waiting for no pending refresh before clearing the lines means only builds caused by the
        // resize are counted.
        QTRY_VERIFY(!overlayOf(window).isKeyMappingOverlayRefreshPending());
        LineCapture::clear();

        // The cursor is placed at the frame's right edge before the resize; the next check expects
        // the geometry controller to report a live resize right away.
        const QRect frame = window->window()->frameGeometry();
        QCursor::setPos(QPoint(frame.right() - 2, frame.center().y()));
        window->window()->resize(window->window()->size() + QSize(120, 0));
        QVERIFY(window->geometry().isWindowLiveResizing());
        QTRY_VERIFY(!window->geometry().isWindowLiveResizing());
        // The check expects widening by 120 to also raise the video's height by more than 100
        // pixels before the markers are checked again.
        QTRY_VERIFY(window->mainView()->height() > video.height() + 100);
        QTRY_VERIFY(centred());
        QVERIFY(!overlay->allowsMarkerInteraction());
        // However many changes the drag brought, the markers were built once, for the final size,
        // and no further build comes.
        QTRY_VERIFY(!overlayOf(window).isKeyMappingOverlayRefreshPending());
        // Proves that no late change of size schedules another build.
        QTest::qWait(100);
        // Exactly one build line, whose overlay bounds use two decimals, as in
        // "overlayBounds=960.00x540.00" for a 960 by 540 overlay.
        const QStringList built = LineCapture::console().filter(QStringLiteral("[KEYMAPPING] id="));
        QCOMPARE(built.size(), 1);
        QVERIFY(built.first().contains(QStringLiteral("overlayBounds=%1.00x%2.00")
                                           .arg(overlay->width())
                                           .arg(overlay->height())));
    }

    // Each wheel step changes the radius by 0.01 from 0.12, as the no-movement row shows. Down
    // shrinks, up grows, and a positive sideways step shrinks, within 0.06 to 0.2. Five down gives
    // 0.07, nine down stops at 0.06, and twelve up would reach 0.24 but stops at 0.2.
    void scrollResizesAMoveMarker_data() {
        QTest::addColumn<QPoint>("angleDelta");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("radius");
        QTest::newRow("five down") << QPoint(0, -120) << 5 << 0.07;
        QTest::newRow("six down") << QPoint(0, -120) << 6 << 0.06;
        QTest::newRow("stays at the floor") << QPoint(0, -120) << 9 << 0.06;
        QTest::newRow("up stops at 0.2") << QPoint(0, 120) << 12 << 0.2;
        QTest::newRow("sideways to the right shrinks") << QPoint(120, 0) << 2 << 0.1;
        QTest::newRow("no movement") << QPoint(0, 0) << 3 << 0.12;
    }
    void scrollResizesAMoveMarker() {
        QFETCH(QPoint, angleDelta);
        QFETCH(int, steps);
        QFETCH(double, radius);
        AspectRatioWindowController* window = openUnregistered(4106);
        QVERIFY(openPanel(window, QStringLiteral("暂无自定义方案，可新建并保存")));
        panelOf(window).keyMappingPanelView()->addMoveTile()->click();
        KeyMappingItem& item = window->keyMappingViewModel().keyMappings.first();
        for (int step = 0; step < steps; ++step) {
            // Looked up again on each step, so every wheel event goes to the marker now shown for
            // the item.
            KeyMappingMarkerView* marker =
                overlayOf(window).keyMappingOverlayContainer()->marker(idText(item.id));
            // Only the angle delta is set, with no pixel delta, at a point just inside the marker.
            QWheelEvent wheel(QPointF(5, 5), marker->mapToGlobal(QPointF(5, 5)), QPoint(),
                              angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(marker, &wheel);
        }
        // value_or lets the unchanged case compare against the default when no radius has been
        // stored.
        QVERIFY(
            qFuzzyCompare(item.moveRadius.value_or(KeyMappingItem::kDefaultMoveRadius), radius));
    }

    // A target given as a fraction of the layer's size and the normalized point expected after
    // clamping to 0..1, so (-0.5, 1.4) is stored as (0, 1).
    void dragMovesAndClamps_data() {
        QTest::addColumn<QPointF>("fraction");  // of the layer's size
        QTest::addColumn<QPointF>("normalized");
        QTest::newRow("inside") << QPointF(0.25, 0.75) << QPointF(0.25, 0.75);
        QTest::newRow("past the bottom-left") << QPointF(-0.5, 1.4) << QPointF(0, 1);
        QTest::newRow("past the top-right") << QPointF(1.2, -0.1) << QPointF(1, 0);
    }
    void dragMovesAndClamps() {
        QFETCH(QPointF, fraction);
        QFETCH(QPointF, normalized);
        AspectRatioWindowController* window = openUnregistered(4107);
        QVERIFY(openPanel(window, QStringLiteral("暂无自定义方案，可新建并保存")));
        panelOf(window).keyMappingPanelView()->addTapTile()->click();
        KeyMappingOverlayView* overlay = overlayOf(window).keyMappingOverlayContainer();
        const QUuid id = window->keyMappingViewModel().keyMappings.first().id;
        KeyMappingMarkerView* marker = overlay->marker(idText(id));
        const QPointF target(fraction.x() * overlay->width(), fraction.y() * overlay->height());
        const QPointF start = marker->rect().center();
        // Press at the marker's centre, then move with the left button held, with the target
        // mapped from overlay to marker coordinates.
        QTest::mousePress(marker, Qt::LeftButton, {}, start.toPoint());
        QMouseEvent move(QEvent::MouseMove, marker->mapFrom(overlay, target), QPointF(),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(marker, &move);
        // Centred on the pointer, to the whole point.
        QVERIFY((QRectF(marker->geometry()).center() - target).manhattanLength() <= 1);
        // The release stores the point in whole pixels, hence the 0.01 tolerance; a drag must not
        // open the key editor.
        QTest::mouseRelease(marker, Qt::LeftButton, {}, marker->mapFrom(overlay, target).toPoint());
        const QPointF stored = window->keyMappingViewModel().keyMappings.first().normalizedPoint;
        QVERIFY((stored - normalized).manhattanLength() < 0.01);  // the release is whole points
        QVERIFY(stored.x() >= 0 && stored.x() <= 1 && stored.y() >= 0 && stored.y() <= 1);
        QVERIFY(!overlayOf(window).keyMappingEditPopover());
    }

    void closeButtonFollowsTheHover() {
        AspectRatioWindowController* window = openUnregistered(4108);
        // A 150 ms hide delay keeps the timed checks short.
        overlayOf(window).setHideMarkerCloseDelay(150);
        QVERIFY(openPanel(window, QStringLiteral("暂无自定义方案，可新建并保存")));
        panelOf(window).keyMappingPanelView()->addTapTile()->click();
        KeyMappingViewModel& model = window->keyMappingViewModel();
        const QString id = idText(model.keyMappings.first().id);
        KeyMappingOverlayView* overlay = overlayOf(window).keyMappingOverlayContainer();

        // A close button that is shown hides by itself after the delay.
        overlay->marker(id)->showCloseAction();
        QVERIFY(overlay->marker(id)->isCloseButtonShown());
        QTRY_VERIFY(!overlay->marker(id)->isCloseButtonShown());

        // An explicit hide takes effect at once and cancels the scheduled hide.
        overlay->marker(id)->showCloseAction();
        overlay->marker(id)->hideCloseAction();
        QVERIFY(!overlay->marker(id)->isCloseButtonShown());
        QVERIFY(!overlayOf(window).isHideMarkerCloseScheduled());

        // A click on a tap marker waits for its key, without the editor, and keeps the button.
        QTest::mouseClick(overlay->marker(id), Qt::LeftButton);
        QVERIFY(model.pendingKeyCapture.has_value());
        QCOMPARE(model.pendingKeyCapture->mappingID, model.keyMappings.first().id);
        QVERIFY(!overlayOf(window).keyMappingEditPopover());
        overlay->marker(id)->showCloseAction();
        // Proves that the button outlives the hide delay while its key is awaited.
        QTest::qWait(400);
        QVERIFY(overlay->marker(id)->isCloseButtonShown());

        // Closing removes the item and ends the pending capture for it.
        overlay->marker(id)->closeAction();
        QVERIFY(model.keyMappings.isEmpty());
        QVERIFY(!model.pendingKeyCapture);
    }

    void moveMarkerOpensTheEditor() {
        AspectRatioWindowController* window = openUnregistered(4109);
        QVERIFY(openPanel(window, QStringLiteral("暂无自定义方案，可新建并保存")));
        panelOf(window).keyMappingPanelView()->addMoveTile()->click();
        KeyMappingViewModel& model = window->keyMappingViewModel();
        KeyMappingItem& item = model.keyMappings.first();
        // Removing the up and right bindings leaves those directions unbound;
        // updateKeyMappingStatus refreshes the panel for the change.
        item.directionBindings.erase(KeyMappingDirection::up);
        item.directionBindings.erase(KeyMappingDirection::right);
        panelOf(window).updateKeyMappingStatus();
        KeyMappingMarkerView* marker =
            overlayOf(window).keyMappingOverlayContainer()->marker(idText(item.id));
        QTest::mouseClick(marker, Qt::LeftButton);
        KeyEditorPopup* editor = overlayOf(window).keyMappingEditPopover();
        QVERIFY(editor);
        QCOMPARE(editor->size(), QSize(170, 178));
        QStringList titles;
        for (QPushButton* button : editor->keyButtons()) {
            titles << button->text();
        }
        // Buttons run up, left, right, down: unbound directions show their direction label and
        // bound ones their key.
        QCOMPARE(titles, (QStringList{"上", "A", "右", "S"}));
        saveArtifact(editor, QStringLiteral("key-mapping-move-editor"));

        // Clicking the left button starts capture for that direction, shows the press-a-key
        // prompt, and then the editor closes.
        QPushButton* left = editor->keyButtons()[1];
        left->click();
        QCOMPARE(model.pendingKeyCapture->direction, KeyMappingDirection::left);
        QCOMPARE(left->text(), QStringLiteral("按下键盘按键"));
        QTRY_VERIFY(!overlayOf(window).keyMappingEditPopover());
    }

    // Restoring with no selected plan clears the edited items and both mouse configurations but
    // keeps the applied mappings, so the overlay empties and the empty label shows.
    void restoreWithoutAPlanKeepsTheAppliedItems() {
        AspectRatioWindowController* window = openUnregistered(4110);
        QVERIFY(openPanel(window, QStringLiteral("暂无自定义方案，可新建并保存")));
        KeyMappingViewModel& model = window->keyMappingViewModel();
        panelOf(window).keyMappingPanelView()->addTapTile()->click();
        model.appliedKeyMappings = model.keyMappings;
        model.mouseConfiguration.triggerPoint = QPointF(0.5, 0.5);
        model.appliedMouseConfiguration.triggerPoint = QPointF(0.5, 0.5);
        panelOf(window).keyMappingPanelView()->restoreButton()->click();
        QVERIFY(model.keyMappings.isEmpty());
        QVERIFY(model.mouseConfiguration.isEmpty());
        QVERIFY(model.appliedMouseConfiguration.isEmpty());
        QCOMPARE(model.appliedKeyMappings.size(), 1);
        QVERIFY(overlayOf(window).keyMappingOverlayContainer()->markers().isEmpty());
        QVERIFY(!panelOf(window).keyMappingPanelView()->emptyLabel()->isHidden());
    }
};

// A screen larger than every window here: the window's own sizes, none bounded by the screen.
int main(int argc, char* argv[]) {
    // Runs the cases with QApplication on offscreen screens of the large size.
    return execOnOffscreenScreens<KeyMappingPanelTest, QApplication>(kLargeOffscreenScreen, argc,
                                                                     argv);
}
#include "tst_KeyMappingPanel.moc"
