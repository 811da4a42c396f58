/*
 * Builds the device window's control buttons from one descriptor table, places the bottom and
 * right sets into their strip containers, and turns clicks into device key presses, rotation,
 * neighbour-device navigation, snapshot capture and key-mapping panel toggling. The constructor
 * creates every button under the unplaced-buttons view and keeps it in a registry keyed by ID.
 * Named member pointers are then bound from that registry, and layout hands the visible subsets to
 * the strips. The ping button's title and tint follow the round-trip time set from outside; while
 * the window is live-resizing the update is held back and applied when liveResizeDidEnd is called.
 * Snapshot replies arrive asynchronously and are saved only if the controller still exists.
 */
#include "devicewindow/ControlButtonController.h"

#include "devicewindow/DeviceWindowEnvironment.h"
#include "devicewindow/DeviceWindowGuard.h"
#include "devicewindow/DeviceWindowIcons.h"
#include "devicewindow/DeviceWindowImages.h"
#include "devicewindow/DeviceWindowPageLink.h"
#include "devicewindow/DeviceWindowViews.h"
#include "devicewindow/FileRevealer.h"
#include "devicewindow/ImageSaveManager.h"
#include "devicewindow/KeyMappingPanelController.h"
#include "devicewindow/WindowGeometryController.h"
#include "foundation/logging/KXLog.h"
#include "foundation/settings/ColorExtensions.h"
#include "foundation/settings/LanguageManager.h"
#include "session/CloudPhoneCommunicator.h"

#include <QMainWindow>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace {

// Dynamic property that keeps each button's untinted pixmap, so the ping tint always starts from
// the original image rather than from an already tinted icon.
const char* const kImageProperty = "controlButtonImage";
constexpr QSize kIconSize(18, 18);

// The lookup runs when the closure is called, not when it is made, so refreshButtonTitles picks up
// a changed language. The closure holds the LanguageManager by reference, so that manager must
// outlive every descriptor built from it.
std::function<std::optional<QString>()> localized(const LanguageManager& language,
                                                  const QString& key) {
    return [&language, key]() -> std::optional<QString> {
        return language.bundle().localizedString(key, key);
    };
}

// The snapshot a device is asked for when the user presses the snapshot button.
const SnapshotOptions kSnapshotOptions{QSizeF(720, 1280), 100, ImageFormat::webP};

// Text form of a snapshot reply for the log. An absent reply or absent data prints "nil", and data
// is shown only as its size, e.g. a 5120-byte payload prints "5120 bytes".
QString describe(const std::optional<SnapshotInfo>& info) {
    if (!info) {
        return QStringLiteral("nil");
    }
    const QString data =
        info->data ? QStringLiteral("%1 bytes").arg(info->data->size()) : QStringLiteral("nil");
    return QStringLiteral(
               "SnapshotInfo(options: %1, data: %2, rotation: %3, "
               "deviceOrientation: %4)")
        .arg(info->options.description(), data)
        .arg(info->rotation)
        .arg(info->deviceOrientation);
}

}  // namespace

// Order matters: the registry must be filled before layout reads it, and the outlets must be bound
// before the ping appearance is drawn, because updatePingButtonAppearance returns early without
// m_pingBtn.
ControlButtonController::ControlButtonController(
    const DeviceWindowViews& views, const DeviceIdentity& identity,
    CloudPhoneCommunicator& communicator, const DeviceWindowGuard& guard,
    const LanguageManager& language, ImageSaveManager& imageSaver, PageLinkProvider pageLink,
    WindowGeometryController& geometry, KeyMappingPanelController& keyMappingPanel, QObject* parent)
    : QObject(parent),
      m_views(views),
      m_identity(identity),
      m_communicator(communicator),
      m_guard(guard),
      m_language(language),
      m_imageSaver(imageSaver),
      m_pageLink(std::move(pageLink)),
      m_geometry(geometry),
      m_keyMappingPanel(keyMappingPanel) {
    connect(&m_keyMappingPanel, &KeyMappingPanelController::visibilityDidChange, this,
            &ControlButtonController::keyMappingPanelVisibilityDidChange);
    buildControlButtons();
    layoutControlButtons();
    updatePingButtonAppearance();
}

ControlButtonController::~ControlButtonController() = default;

// The list order is the order the bottom strip shows the buttons in.
const QList<ControlButtonID>& ControlButtonController::visibleBottomButtons() {
    static const QList<ControlButtonID> buttons{ControlButtonID::back, ControlButtonID::home,
                                                ControlButtonID::overview};
    return buttons;
}

// Install is not in this list, so its button is created but never handed to a strip and stays
// under the unplaced-buttons view. This list also fills m_controlButtons.
const QList<ControlButtonID>& ControlButtonController::visibleRightButtons() {
    static const QList<ControlButtonID> buttons{
        ControlButtonID::ping,     ControlButtonID::volumeUp, ControlButtonID::volumeDown,
        ControlButtonID::rotation, ControlButtonID::snapshot, ControlButtonID::keyboardMapping,
        ControlButtonID::previous, ControlButtonID::next};
    return buttons;
}

// Each entry gives ID, placement, image name, title provider and click action. Bottom entries have
// no title provider, so they come out icon-only. The ping title is computed on each call from the
// current round-trip time, and the table is rebuilt on every call, so callers always get fresh
// titles.
QList<ControlButtonController::ControlButtonDescriptor>
ControlButtonController::controlButtonDescriptors() {
    using C = ControlButtonController;
    const auto bottom = ControlButtonPlacement::bottom;
    const auto right = ControlButtonPlacement::right;
    return {
        {ControlButtonID::back, bottom, QStringLiteral("back"), {}, &C::backBtnClick},
        {ControlButtonID::home, bottom, QStringLiteral("home"), {}, &C::homeBtnClick},
        {ControlButtonID::overview, bottom, QStringLiteral("overview"), {}, &C::switchBtnClick},
        {ControlButtonID::ping, right, QStringLiteral("ping"),
         [this]() -> std::optional<QString> { return pingButtonTitle(); }, &C::pingBtnClick},
        {ControlButtonID::volumeUp, right, QStringLiteral("volumeUp"),
         localized(m_language, QStringLiteral("音量high")), &C::volumeUpBtnClick},
        {ControlButtonID::volumeDown, right, QStringLiteral("volumeDown"),
         localized(m_language, QStringLiteral("音量low")), &C::volumeDownBtnClick},
        {ControlButtonID::rotation, right, QStringLiteral("rotation"),
         localized(m_language, QStringLiteral("旋转")), &C::rotationBtnClick},
        {ControlButtonID::snapshot, right, QStringLiteral("snapshot"),
         localized(m_language, QStringLiteral("截图")), &C::snapshotBtnClick},
        {ControlButtonID::keyboardMapping, right, QStringLiteral("keyboard"),
         localized(m_language, QStringLiteral("按键")), &C::keyboardMappingBtnClick},
        {ControlButtonID::install, right, QStringLiteral("install"),
         localized(m_language, QStringLiteral("安装")), &C::installBtnClick},
        {ControlButtonID::previous, right, QStringLiteral("previous"),
         localized(m_language, QStringLiteral("上一台")), &C::previousBtnClick},
        {ControlButtonID::next, right, QStringLiteral("next"),
         localized(m_language, QStringLiteral("下一台")), &C::nextBtnClick},
    };
}

// A missing named image falls back to a system symbol: the keyboard-mapping button gets a keyboard
// symbol and every other button a generic one. The button is parented to the unplaced-buttons view
// until a strip takes it, and its object name comes from its ID.
QToolButton* ControlButtonController::makeControlButton(const ControlButtonDescriptor& descriptor) {
    QPixmap image = DeviceWindowImages::named(descriptor.imageName);
    if (image.isNull()) {
        image = DeviceWindowImages::systemSymbol(descriptor.id == ControlButtonID::keyboardMapping
                                                     ? QStringLiteral("keyboard")
                                                     : QStringLiteral("circle"));
    }

    auto* button = new QToolButton(m_views.unplacedButtons);
    button->setObjectName(rawValue(descriptor.id));
    button->setProperty(kImageProperty, image);
    button->setIcon(QIcon(image));
    button->setIconSize(kIconSize);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    const ButtonAction action = descriptor.action;
    // The member-function pointer is copied into the lambda and called on this. Because this is
    // the connection context, the connection goes away with the controller.
    connect(button, &QToolButton::clicked, this, [this, action] { (this->*action)(); });

    // A title puts text under the icon; no title leaves the button icon-only. Bottom buttons also
    // expand horizontally so they share the strip's width.
    const std::optional<QString> title =
        descriptor.titleProvider ? descriptor.titleProvider() : std::nullopt;
    if (title) {
        ControlButtonStrip::setRightButtonTitle(button, *title);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    if (descriptor.placement == ControlButtonPlacement::bottom) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    return button;
}

// The registry is cleared first, so within one build the replaced check only fires when the table
// lists an ID twice; the earlier button is then scheduled for deletion and the later one wins.
void ControlButtonController::buildControlButtons() {
    m_buttonRegistry.clear();
    for (const ControlButtonDescriptor& descriptor : controlButtonDescriptors()) {
        if (QToolButton* replaced = m_buttonRegistry.value(descriptor.id)) {
            replaced->deleteLater();
        }
        m_buttonRegistry.insert(descriptor.id, makeControlButton(descriptor));
    }
    bindControlButtonOutlets();
}

// Must run after buildControlButtons. Each pointer is null if its ID is missing from the registry.
void ControlButtonController::bindControlButtonOutlets() {
    m_backBtn = controlButton(ControlButtonID::back);
    m_homeBtn = controlButton(ControlButtonID::home);
    m_switchBtn = controlButton(ControlButtonID::overview);
    m_pingBtn = controlButton(ControlButtonID::ping);
    m_volumeUpBtn = controlButton(ControlButtonID::volumeUp);
    m_volumeDownBtn = controlButton(ControlButtonID::volumeDown);
    m_rotationBtn = controlButton(ControlButtonID::rotation);
    m_snapshotBtn = controlButton(ControlButtonID::snapshot);
    m_keyboardMappingBtn = controlButton(ControlButtonID::keyboardMapping);
    m_installBtn = controlButton(ControlButtonID::install);
    m_previousBtn = controlButton(ControlButtonID::previous);
    m_nextBtn = controlButton(ControlButtonID::next);
}

// Returns null for an unknown ID, and also once the button has been destroyed, since the registry
// holds QPointer entries.
QToolButton* ControlButtonController::controlButton(ControlButtonID id) const {
    return m_buttonRegistry.value(id);
}

QToolButton* ControlButtonController::pingBtn() const {
    return m_pingBtn;
}

// m_controlButtons is rebuilt in right-strip order and skips IDs that have no button.
void ControlButtonController::layoutControlButtons() {
    layoutBottomButtons();
    layoutRightButtons();
    m_controlButtons.clear();
    for (ControlButtonID id : visibleRightButtons()) {
        if (QToolButton* button = controlButton(id)) {
            m_controlButtons.append(button);
        }
    }
}

namespace {

// Maps IDs to buttons in list order and drops null entries, so a strip never receives a null
// button.
QList<QAbstractButton*> stripButtons(
    const QList<ControlButtonID>& ids,
    const QHash<ControlButtonID, QPointer<QToolButton>>& registry) {
    QList<QAbstractButton*> buttons;
    for (ControlButtonID id : ids) {
        if (QToolButton* button = registry.value(id)) {
            buttons.append(button);
        }
    }
    return buttons;
}

}  // namespace

// A missing container is skipped silently, and the buttons stay under the unplaced-buttons view.
void ControlButtonController::layoutBottomButtons() {
    if (m_views.bottomButtonsContainer) {
        m_views.bottomButtonsContainer->setButtons(
            stripButtons(visibleBottomButtons(), m_buttonRegistry), m_views.unplacedButtons);
    }
}

void ControlButtonController::layoutRightButtons() {
    if (m_views.rightButtonsContainer) {
        m_views.rightButtonsContainer->setButtons(
            stripButtons(visibleRightButtons(), m_buttonRegistry), m_views.unplacedButtons);
    }
}

QString ControlButtonController::pingButtonTitle() const {
    // The value is clamped to 0–999 before formatting. For example, 1500 gives "999ms" and -5
    // gives "0ms"; with a window whose frame is at most 420 high, 1500 gives just "999".
    const int rtt = std::clamp(m_currentRTT, 0, 999);
    // A short window has no room for the unit.
    if (m_views.window && m_geometry.frameSize().height() <= 420) {
        return QString::number(rtt);
    }
    return QString::number(rtt) + QStringLiteral("ms");
}

// Three bands on the raw value: up to 199, 200 to 399, and 400 or more. Negative values fall into
// the first band.
QColor ControlButtonController::pingColor(int rtt) {
    if (rtt <= 199) {
        return colorFromHex(QStringLiteral("#37C98C"), 1.0);
    }
    if (rtt <= 399) {
        return colorFromHex(QStringLiteral("#FE9800"), 1.0);
    }
    return colorFromHex(QStringLiteral("#FE3D00"), 1.0);
}

// Does nothing until the ping button exists. The icon is re-tinted from the stored original
// pixmap, and both text roles of the palette get the same colour, so title and icon always match.
void ControlButtonController::updatePingButtonAppearance() {
    QToolButton* button = m_pingBtn;
    if (!button) {
        return;
    }
    const QColor color = pingColor(m_currentRTT);
    ControlButtonStrip::setRightButtonTitle(button, pingButtonTitle());
    const QPixmap image = button->property(kImageProperty).value<QPixmap>();
    if (!image.isNull()) {
        button->setIcon(QIcon(DeviceWindowIcons::tinted(image, color)));
    }
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    button->setPalette(palette);
}

void ControlButtonController::keyboardMappingBtnClick() {
    // The panel opens and closes also while the stream is stopped for idleness.
    if (m_guard.isActiveDeviceWindow()) {
        const bool wasVisible = m_keyMappingPanel.isKeyMappingPanelVisible();
        m_keyMappingPanel.setKeyMappingPanelVisible(!wasVisible);
        // The key-mapping plan is matched only when the panel is being opened, not when it closes.
        if (!wasVisible) {
            m_keyMappingPanel.matchKeyMappingPlanForCurrentGame();
        }
    }
    // A click may have toggled the button by itself; it always shows the panel's state.
    keyMappingPanelVisibilityDidChange(m_keyMappingPanel.isKeyMappingPanelVisible());
}

// The network indicator only shows the delay, and the install button is never placed.
void ControlButtonController::pingBtnClick() {}
void ControlButtonController::installBtnClick() {}

// One downAndUp event makes a full press and release of the device key, addressed by this window's
// device key.
void ControlButtonController::sendDeviceButton(DeviceTouchName name) {
    m_communicator.sendTouchEvent(name, DeviceTouchEvent::downAndUp, m_identity.deviceKey());
}

void ControlButtonController::openAdjacentDevice(bool previous) {
    // The page link provider may return null, and then the click does nothing. The flag picks the
    // direction relative to this window's device ID.
    if (DeviceWindowPageLink* link = m_pageLink()) {
        link->sendOpenNewCloudphone(static_cast<int>(m_identity.deviceID), previous);
    }
}

// Device buttons act only in the window the user works in, and not on a stream that was
// stopped for idleness.
void ControlButtonController::backBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    sendDeviceButton(DeviceTouchName::back);
}

void ControlButtonController::homeBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    sendDeviceButton(DeviceTouchName::home);
}

void ControlButtonController::switchBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    sendDeviceButton(DeviceTouchName::overview);
}

void ControlButtonController::volumeUpBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    sendDeviceButton(DeviceTouchName::volumeUp);
}

void ControlButtonController::volumeDownBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    sendDeviceButton(DeviceTouchName::volumeDown);
}

void ControlButtonController::rotationBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    // Turning to landscape is a quarter turn, turning back is none; the player turns with it.
    const bool landscape = !m_geometry.isLandscape();
    // The new orientation is the opposite of the current geometry, so repeated clicks alternate
    // between 90 and 0.
    m_geometry.setRotation(landscape, landscape ? 90 : 0, true);
}

void ControlButtonController::previousBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    openAdjacentDevice(true);
}

void ControlButtonController::nextBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    openAdjacentDevice(false);
}

void ControlButtonController::snapshotBtnClick() {
    if (!m_guard.isActiveAndConnected()) {
        return;
    }
    // The QPointer becomes null when the controller is destroyed, which is what the check in the
    // callback relies on.
    const QPointer<ControlButtonController> weakSelf(this);
    m_communicator.captureSnapshot(
        m_identity.deviceKey(), kSnapshotOptions,
        [weakSelf](const std::optional<SnapshotInfo>& info, const QString& deviceID,
                   const std::optional<Error>& error) {
            // A window closed meanwhile saves nothing.
            if (weakSelf) {
                weakSelf->snapshotDidArrive(info, deviceID, error);
            }
        });
}

void ControlButtonController::snapshotDidArrive(const std::optional<SnapshotInfo>& info,
                                                const QString& deviceID,
                                                const std::optional<Error>& error) {
    // A failed capture returns without saving or logging anything.
    if (error) {
        return;
    }
    // The reply is logged before the data check, so a reply without data still shows up in the
    // log.
    KXLog(QStringLiteral("预览图： deviceID：") + deviceID + QStringLiteral(" image:") +
              describe(info),
          LogTag::video, LogLevel::info);
    if (!info || !info->data) {
        return;
    }
    // Named after the device the picture is of: the window may show another one by now.
    m_imageSaver.saveWebPImage(
        *info->data, ImageSaveManager::snapshotFileName(deviceID.toInt()),
        [](const ImageSaveManager::SaveResult& result) {
            // On failure the error is logged and nothing is revealed. On success the saved path is
            // logged and shown in the file browser.
            if (!result) {
                KXLog(QStringLiteral("❌ 保存失败: ") + result.error().message, LogTag::video,
                      LogLevel::error);
                return;
            }
            KXLog(QStringLiteral("✅ 保存成功: ") + result.value().toLocalFile(), LogTag::video,
                  LogLevel::info);
            FileRevealer::reveal(result.value());
        });
}

// setCheckable is applied on every call, so the button becomes checkable on the first visibility
// change or click, not at creation.
void ControlButtonController::keyMappingPanelVisibilityDidChange(bool visible) {
    if (m_keyboardMappingBtn) {
        m_keyboardMappingBtn->setCheckable(true);
        m_keyboardMappingBtn->setChecked(visible);
    }
}

// Rebuilding the descriptors re-reads every title. Right buttons go through the strip's title
// helper and bottom buttons through setText, and a missing title clears the text to an empty
// string.
void ControlButtonController::refreshButtonTitles() {
    for (const ControlButtonDescriptor& descriptor : controlButtonDescriptors()) {
        if (QToolButton* button = controlButton(descriptor.id)) {
            const std::optional<QString> title =
                descriptor.titleProvider ? descriptor.titleProvider() : std::nullopt;
            if (descriptor.placement == ControlButtonPlacement::right) {
                ControlButtonStrip::setRightButtonTitle(button, title.value_or(QString()));
            } else {
                button->setText(title.value_or(QString()));
            }
        }
    }
}

void ControlButtonController::setCurrentRTT(int rtt) {
    // The raw value is stored unclamped; clamping happens only when the title is formatted.
    m_currentRTT = rtt;
    refreshPingAfterResize();
}

void ControlButtonController::refreshPingAfterResize() {
    // During a live resize only a flag is set, so repeated updates do not redraw the button while
    // the window is changing size.
    if (m_geometry.isWindowLiveResizing()) {
        m_pendingPingAppearanceRefresh = true;
    } else {
        updatePingButtonAppearance();
    }
}

void ControlButtonController::liveResizeDidEnd() {
    // At most one redraw happens after a resize, and it uses the latest stored round-trip time
    // however many updates arrived in the meantime.
    if (m_pendingPingAppearanceRefresh) {
        m_pendingPingAppearanceRefresh = false;
        updatePingButtonAppearance();
    }
}
