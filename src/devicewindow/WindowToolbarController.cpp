/*
 * Builds and keeps a device window's top toolbar: a flexible space, the quality button, the pin
 * button, and an input-sync button that appears only for the input-sync main device. The
 * toolbarItems table gives each item's identifier, its make method and whether it is a default.
 * rebuildToolbar makes the defaults in table order, then updateInputSyncToolbarItem adds or
 * removes the input-sync item at its table position. Quality picks come through a pop-up menu and
 * through the item's menu form, which share addQualityEntries and end in selectQuality, which
 * tells the communicator. Pinning changes only the window's stays-on-top level.
 */
#include "devicewindow/WindowToolbarController.h"

#include "devicewindow/DeviceWindowEnvironment.h"
#include "devicewindow/DeviceWindowGuard.h"
#include "devicewindow/DeviceWindowIcons.h"
#include "devicewindow/DeviceWindowPageLink.h"
#include "devicewindow/DeviceWindowViews.h"
#include "devicewindow/WindowGeometryController.h"
#include "devicewindow/X11Keyboard.h"
#include "foundation/logging/KXLog.h"
#include "foundation/settings/LanguageManager.h"
#include "session/CloudPhoneCommunicator.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

// Which image a toolbar button shows and in which tint; read back by the window's tests.
const char* const kImageNameProperty = "imageName";
// Holds the tint as a colour, or a null variant when the image is untinted.
const char* const kTintProperty = "tint";
// The quality item's label, set by updateQualityToolbarItem.
const char* const kPaletteLabelProperty = "paletteLabel";

// Tints: orange for input sync while it runs, green while it is paused, and blue for the pin
// button while pinned.
const QColor kSystemOrange(255, 149, 0);
const QColor kSystemGreen(52, 199, 89);
const QColor kSystemBlue(10, 132, 255);
// The icon size of every button made by makeToolbarButton.
constexpr QSize kToolbarIconSize(16, 16);

// titleKey is the untranslated menu title. It goes through localized before it is shown or
// compared.
struct QualityChoice {
    const char16_t* titleKey;
    VideoQuality quality;
};
// In menu order; the position is the menu item's tag.
const std::array<QualityChoice, 4> kQualityChoices{{
    {u"超清", VideoQuality::p1080},
    {u"高清", VideoQuality::p720},
    {u"标清", VideoQuality::p480},
    {u"流畅", VideoQuality::p360},
}};

void setButtonImage(QToolButton* button, const QString& imageName,
                    const std::optional<QColor>& tint) {
    // Untinted, the image takes the button's text colour.
    const QColor color = tint.value_or(button->palette().color(QPalette::ButtonText));
    // The image is drawn first and then tinted, so one drawing serves every colour.
    button->setIcon(QIcon(DeviceWindowIcons::tinted(DeviceWindowIcons::drawn(imageName), color)));
    button->setProperty(kImageNameProperty, imageName);
    // A null variant records that there is no tint, so a reader can tell an untinted image from
    // one tinted in the text colour.
    button->setProperty(kTintProperty, tint ? QVariant(*tint) : QVariant());
}

QToolButton* makeToolbarButton() {
    auto* button = new QToolButton;
    // Auto-raise off keeps the button's frame drawn at all times. NoFocus keeps a click from
    // moving keyboard focus onto the button.
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(kToolbarIconSize);
    return button;
}

}  // namespace

// Holds references only, so the views, identity, communicator, guard, language and geometry must
// outlive the controller. No toolbar exists until setupToolbar runs.
WindowToolbarController::WindowToolbarController(
    const DeviceWindowViews& views, const DeviceIdentity& identity,
    CloudPhoneCommunicator& communicator, const DeviceWindowGuard& guard,
    const LanguageManager& language, PageLinkProvider pageLink, WindowGeometryController& geometry,
    QObject* parent)
    : QObject(parent),
      m_views(views),
      m_identity(identity),
      m_communicator(communicator),
      m_guard(guard),
      m_language(language),
      m_pageLink(std::move(pageLink)),
      m_geometry(geometry) {}

WindowToolbarController::~WindowToolbarController() = default;

const std::array<WindowToolbarController::ToolbarItem, 4>& WindowToolbarController::toolbarItems() {
    using C = WindowToolbarController;
    // Built once, on the first call. The order is the default toolbar order and also the reference
    // for where input sync is put back. Input sync is not a default; it appears only through
    // updateInputSyncToolbarItem.
    static const std::array<ToolbarItem, 4> items{{
        {flexibleSpaceItemIdentifier, &C::makeFlexibleSpaceItem, true},
        {inputSyncItemIdentifier, &C::makeInputSyncItem, false},
        {qualityItemIdentifier, &C::makeQualityItem, true},
        {pinItemIdentifier, &C::makePinItem, true},
    }};
    return items;
}

QString WindowToolbarController::localized(const QString& key) const {
    // The key itself is the fallback, so a key with no translation shows as written.
    return m_language.bundle().localizedString(key, key);
}

void WindowToolbarController::setupToolbar() {
    // Without a window nothing is set up: no title, no minimum size and no toolbar.
    if (!m_views.window) {
        return;
    }
    m_views.window->setWindowTitle(m_identity.deviceName);
    m_geometry.updateMinWindowSize();
    rebuildToolbar();
}

void WindowToolbarController::rebuildToolbar() {
    QMainWindow* window = m_views.window;
    if (!window) {
        return;
    }
    // A rebuild removes and deletes the previous toolbar along with the item widgets it owns. The
    // make methods below set the stored button and item pointers again.
    if (m_toolbar) {
        window->removeToolBar(m_toolbar);
        delete m_toolbar;
    }
    auto* toolbar = new QToolBar(window);
    toolbar->setObjectName(toolbarIdentifier);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // No customisation: the toolbar cannot be hidden or rearranged by the user.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Hides the toolbar's own show/hide action, so it shows up in no menu.
    toolbar->toggleViewAction()->setVisible(false);
    window->addToolBar(Qt::TopToolBarArea, toolbar);
    m_toolbar = toolbar;
    for (const QString& identifier : toolbarDefaultItemIdentifiers()) {
        makeToolbarItem(identifier);
    }
    // Input sync is not among the defaults, so it is added here, and only for the main device.
    updateInputSyncToolbarItem();
}

QStringList WindowToolbarController::toolbarDefaultItemIdentifiers() const {
    QStringList identifiers;
    for (const ToolbarItem& item : toolbarItems()) {
        if (item.isDefault) {
            identifiers << item.identifier;
        }
    }
    return identifiers;
}

// Every table entry, defaults or not, in table order.
QStringList WindowToolbarController::toolbarAllowedItemIdentifiers() const {
    QStringList identifiers;
    for (const ToolbarItem& item : toolbarItems()) {
        identifiers << item.identifier;
    }
    return identifiers;
}

QToolBar* WindowToolbarController::toolbar() const {
    return m_toolbar;
}

// The identifiers are the actions' object names, which makeToolbarItem sets, in toolbar order.
QStringList WindowToolbarController::toolbarItemIdentifiers() const {
    QStringList identifiers;
    if (m_toolbar) {
        for (const QAction* item : m_toolbar->actions()) {
            identifiers << item->objectName();
        }
    }
    return identifiers;
}

// Returns the first action with that name, or null when there is no toolbar or no such item.
QAction* WindowToolbarController::toolbarItem(const QString& identifier) const {
    if (m_toolbar) {
        for (QAction* item : m_toolbar->actions()) {
            if (item->objectName() == identifier) {
                return item;
            }
        }
    }
    return nullptr;
}

// A null before appends at the end, as QToolBar::insertWidget does with a null action. An
// identifier that is not in the table makes nothing and returns null.
QAction* WindowToolbarController::makeToolbarItem(const QString& identifier, QAction* before) {
    if (!m_toolbar) {
        return nullptr;
    }
    for (const ToolbarItem& entry : toolbarItems()) {
        if (entry.identifier == identifier) {
            // Calls the table's member-function pointer on this controller.
            QAction* item = (this->*entry.make)(before);
            // The name is set after the make method runs, so it overrides any name that method
            // gave.
            item->setObjectName(identifier);
            return item;
        }
    }
    return nullptr;
}

QAction* WindowToolbarController::makeFlexibleSpaceItem(QAction* before) {
    auto* space = new QWidget;
    // Expanding width takes up the spare room, pushing the items after it to the right end.
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return m_toolbar->insertWidget(before, space);
}

QAction* WindowToolbarController::makePinItem(QAction* before) {
    QToolButton* button = makeToolbarButton();
    setButtonImage(button, QStringLiteral("pin_normal"), std::nullopt);
    button->setToolTip(localized(QStringLiteral("固定窗口置顶")));
    // Clicking only flips the pin; togglePin also swaps the image between the normal and the
    // selected look.
    connect(button, &QToolButton::clicked, this, &WindowToolbarController::togglePin);
    m_pinButton = button;
    QAction* item = m_toolbar->insertWidget(before, button);
    item->setText(localized(QStringLiteral("固定")));
    item->setToolTip(localized(QStringLiteral("固定窗口置顶")));
    return item;
}

QAction* WindowToolbarController::makeQualityItem(QAction* before) {
    QToolButton* button = makeToolbarButton();
    // Text only: the button shows the current quality's title, not an image.
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setText(m_currentQuality);
    button->setToolTip(localized(QStringLiteral("选择清晰度")));
    // A click opens the pop-up menu. The item's separate menu form is attached by
    // updateQualityToolbarItem below.
    connect(button, &QToolButton::clicked, this, &WindowToolbarController::showQualityMenu);
    m_qualityBtn = button;
    QAction* item = m_toolbar->insertWidget(before, button);
    item->setText(m_currentQuality);
    item->setToolTip(localized(QStringLiteral("选择清晰度")));
    m_qualityToolbarItem = item;
    item->setObjectName(qualityItemIdentifier);
    updateQualityToolbarItem();
    return item;
}

QAction* WindowToolbarController::makeInputSyncItem(QAction* before) {
    QToolButton* button = makeToolbarButton();
    // The button is made in the running look. updateInputSyncToolbarItem follows on both paths
    // that create it and sets it to the communicator's actual state.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(QStringLiteral("暂停同步"));
    setButtonImage(button, QStringLiteral("pause.fill"), kSystemOrange);
    button->setAccessibleDescription(QStringLiteral("暂停同步"));
    connect(button, &QToolButton::clicked, this, &WindowToolbarController::toggleInputSync);
    m_inputSyncToolbarButton = button;
    QAction* item = m_toolbar->insertWidget(before, button);
    item->setToolTip(QStringLiteral("暂停同步"));
    m_inputSyncToolbarItem = item;
    return item;
}

QToolButton* WindowToolbarController::qualityBtn() const {
    return m_qualityBtn;
}
QAction* WindowToolbarController::qualityToolbarItem() const {
    return m_qualityToolbarItem;
}
QToolButton* WindowToolbarController::pinButton() const {
    return m_pinButton;
}
QToolButton* WindowToolbarController::inputSyncToolbarButton() const {
    return m_inputSyncToolbarButton;
}
QAction* WindowToolbarController::inputSyncToolbarItem() const {
    return m_inputSyncToolbarItem;
}
QMenu* WindowToolbarController::qualityPopupMenu() const {
    return m_qualityPopupMenu;
}

void WindowToolbarController::updateQualityToolbarItem() {
    // Runs when the item is made and after each pick, keeping the button text, item text and menu
    // form in step with m_currentQuality.
    if (m_qualityBtn) {
        m_qualityBtn->setText(m_currentQuality);
    }
    if (!m_qualityToolbarItem) {
        return;
    }
    m_qualityToolbarItem->setText(m_currentQuality);
    m_qualityToolbarItem->setProperty(kPaletteLabelProperty, localized(QStringLiteral("清晰度")));
    QMenu* previous = m_qualityToolbarItem->menu();
    // A fresh menu form each time gives the checked entry of the current quality.
    m_qualityToolbarItem->setMenu(makeQualityMenuItem(m_qualityBtn));
    // One of its entries may be what is being handled now.
    if (previous) {
        previous->deleteLater();
    }
}

QMenu* WindowToolbarController::makeQualityMenuItem(QWidget* parent) {
    // The form is a menu titled with the current quality that holds one submenu of the entries.
    // Its parent is the quality button, which may be null.
    auto* form = new QMenu(m_currentQuality, parent);
    QMenu* submenu = form->addMenu(localized(QStringLiteral("清晰度")));
    addQualityEntries(submenu);
    return form;
}

void WindowToolbarController::showQualityMenu() {
    if (!m_qualityBtn) {
        return;
    }
    if (m_qualityPopupMenu) {
        // A pop-up that is still open is closed before the new one is made.
        m_qualityPopupMenu->close();
    }
    auto* menu = new QMenu(m_qualityBtn);
    // The menu is deleted when it closes, whether by a pick or by being dismissed, so pop-ups do
    // not pile up under the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addQualityEntries(menu);
    m_qualityPopupMenu = menu;
    // Opens 5 pixels below the button's bottom edge, aligned with its left side.
    menu->popup(m_qualityBtn->mapToGlobal(QPoint(0, m_qualityBtn->height() + 5)));
}

void WindowToolbarController::selectQuality(QAction* item) {
    // Picks are dropped unless the guard reports the window both active and connected.
    if (!item || !m_guard.isActiveAndConnected()) {
        return;
    }
    // The quality is recognised by its shown, localised title, so that title must equal a
    // localised table key to map to anything but the lowest quality.
    m_currentQuality = item->text();
    KXLog(QStringLiteral("切换到清晰度: ") + m_currentQuality + QStringLiteral("-") +
              QString::number(item->data().toInt()),
          LogTag::video, LogLevel::info);
    // A title outside the table is the lowest quality.
    m_selectedVideoQuality = VideoQuality::p360;
    // For example, if the language returns the key 高清 unchanged, a pick titled 高清 yields p720. A
    // title that matches no key leaves p360.
    for (const QualityChoice& choice : kQualityChoices) {
        if (localized(QString::fromUtf16(choice.titleKey)) == m_currentQuality) {
            m_selectedVideoQuality = choice.quality;
            break;
        }
    }
    updateQualityToolbarItem();
    // The communicator is told last, after the toolbar already shows the pick.
    m_communicator.setVideoQuality(m_selectedVideoQuality, m_identity.deviceKey());
}

// Only the window's level changes: Qt's own change of its flags would make a new native window,
// hidden until shown again and taking the keyboard from the keys held. On X, setting the flags
// sets the native window's events anew, so the keys down at a focus are asked for again.
void WindowToolbarController::setStaysOnTop(QWidget& window, bool onTop) {
    Qt::WindowFlags flags = window.windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    QWindow* native = window.windowHandle();
    if (!native) {
        // Without a native window there is nothing to recreate, so the ordinary setter is used.
        window.setWindowFlags(flags);
        return;
    }
    // overrideWindowFlags only records the flags on the widget; the native window gets them
    // directly on the next line.
    window.overrideWindowFlags(flags);
    native->setFlags(flags);
    X11Keyboard::watchKeysAtFocus(&window);
}

void WindowToolbarController::togglePin() {
    // Does nothing unless this is the active device window.
    if (!m_guard.isActiveDeviceWindow()) {
        return;
    }
    m_isPinned = !m_isPinned;
    QMainWindow* window = m_views.window;
    if (!window) {
        return;
    }
    setStaysOnTop(*window, m_isPinned);
    if (m_pinButton) {
        if (m_isPinned) {
            setButtonImage(m_pinButton, QStringLiteral("pin_selected"), kSystemBlue);
        } else {
            setButtonImage(m_pinButton, QStringLiteral("pin_normal"), std::nullopt);
        }
    }
}

void WindowToolbarController::updateInputSyncToolbarItem() {
    // Only the input-sync main device shows the item; for any other device it is taken off the
    // toolbar.
    if (m_communicator.inputSyncMainDeviceID() != m_identity.deviceKey()) {
        setInputSyncToolbarItemVisible(false);
        return;
    }
    setInputSyncToolbarItemVisible(true);
    const bool running = m_communicator.isInputSyncEnabled();
    // While running, the item offers to pause, with the pause image in orange. While paused, it
    // offers to start, with the play image in green.
    const QString text = running ? QStringLiteral("暂停同步") : QStringLiteral("启动同步");
    if (m_inputSyncToolbarButton) {
        m_inputSyncToolbarButton->setText(text);
        setButtonImage(m_inputSyncToolbarButton,
                       running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                       running ? kSystemOrange : kSystemGreen);
        m_inputSyncToolbarButton->setAccessibleDescription(text);
        m_inputSyncToolbarButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_inputSyncToolbarButton->setToolTip(text);
    }
    if (m_inputSyncToolbarItem) {
        m_inputSyncToolbarItem->setText(text);
        m_inputSyncToolbarItem->setToolTip(text);
    }
}

void WindowToolbarController::setInputSyncToolbarItemVisible(bool visible) {
    if (!m_views.window || !m_toolbar) {
        return;
    }
    // Found by name on the toolbar rather than through the stored pointer.
    QAction* existing = toolbarItem(inputSyncItemIdentifier);
    if (!visible) {
        if (existing) {
            m_toolbar->removeAction(existing);
            // Its button may be the one that asked for the change.
            existing->deleteLater();
            // Clearing the stored pointers makes later updates skip the button that is going away.
            m_inputSyncToolbarItem = nullptr;
            m_inputSyncToolbarButton = nullptr;
        }
        return;
    }
    if (!existing) {
        // Where the table has it: before the item that follows it there, else at the end.
        const auto& items = toolbarItems();
        const auto entry = std::find_if(items.begin(), items.end(), [](const ToolbarItem& item) {
            return item.identifier == inputSyncItemIdentifier;
        });
        // For example, input sync is second in the table, so it goes before the quality item when
        // that item is on the toolbar, and at the end otherwise.
        QAction* next = entry + 1 != items.end() ? toolbarItem((entry + 1)->identifier) : nullptr;
        makeToolbarItem(inputSyncItemIdentifier, next);
    }
}

void WindowToolbarController::toggleInputSync() {
    // Only the main device may toggle. The state flips on the communicator and is then reported to
    // the page as 1 for running or 0 for paused.
    if (m_communicator.inputSyncMainDeviceID() != m_identity.deviceKey()) {
        return;
    }
    const bool running = !m_communicator.isInputSyncEnabled();
    m_communicator.setInputSyncEnabled(running);
    // The page link may be absent; the toggle still takes effect without it.
    if (DeviceWindowPageLink* link = m_pageLink()) {
        link->sendBatchControlStatus(running ? 1 : 0);
    }
    updateInputSyncToolbarItem();
}

// The quality entries of both the pop-up menu and the item's menu form.
void WindowToolbarController::addQualityEntries(QMenu* menu) {
    // The loop index is both the entry's menu position and its data, which selectQuality logs.
    for (int tag = 0; tag < int(kQualityChoices.size()); ++tag) {
        const QString title = localized(QString::fromUtf16(kQualityChoices[tag].titleKey));
        QAction* item = menu->addAction(title);
        item->setData(tag);
        item->setCheckable(true);
        // The entry whose localised title equals the current quality is checked; no entry is
        // checked when the title matches none.
        item->setChecked(title == m_currentQuality);
        // Each entry's trigger passes its own action to selectQuality. The connection uses this
        // controller as its context, so it ends when the controller is destroyed.
        connect(item, &QAction::triggered, this, [this, item] { selectQuality(item); });
    }
}
