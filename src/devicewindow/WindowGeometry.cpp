/*
 * Size arithmetic for a device window, with no widgets touched. Video, content (video plus right
 * strip, optional key-mapping panel and bottom strip) and frame (content plus frame extras)
 * convert into one another. The functions built on these keep the video at its ratio and minimum
 * during a user's resize, on an aspect-ratio command, on a turn of the device and around full
 * screen. Callers pass a State, which some functions update (resize axis, last turn, commanded
 * ratio, full-screen sizes), and WindowFacts describing the window now; results are sizes for the
 * caller to apply.
 */
#include "devicewindow/WindowGeometry.h"

#include "devicewindow/CommandProcessor.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace WindowGeometry {

namespace {

double panelWidth(const WindowFacts& window) {
    return window.keyMappingPanelVisible ? kKeyMappingPanelWidth : 0;
}

// A default QSizeF is -1 by -1; decorations never take room away.
QSizeF nonNegative(const QSizeF& size) {
    return {std::max(size.width(), 0.0), std::max(size.height(), 0.0)};
}

QSizeF extras(const WindowFacts& window) {
    return nonNegative(window.frameExtras);
}

bool isPositiveFinite(const QSizeF& size) {
    // Rejects NaN, infinities and empty or negative sides, such as a result worked out from a NaN
    // ratio.
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 &&
           size.height() > 0;
}

// The video of the other orientation keeps the short side, within the minimum sizes.
QSizeF videoTurnedTo(bool landscape, double shortSide) {
    // Landscape: the short side becomes the height, at least the minimum, and the width follows
    // the landscape ratio, at least the minimum long side.
    if (landscape) {
        const double height = std::max(shortSide, kMinimumVideoShortSide);
        return {std::max(height * kLandscapeRatio, kMinimumVideoLongSide), height};
    }
    // Portrait: a short side at or below the minimum gives exactly the minimum video rather than
    // one worked out from the ratio.
    if (shortSide > kMinimumVideoShortSide) {
        return {shortSide, std::max(shortSide / kPortraitRatio, kMinimumVideoLongSide)};
    }
    return {kMinimumVideoShortSide, kMinimumVideoLongSide};
}

// Whole pixels: the window takes a frame rounded, and a user may move an edge by one pixel.
bool isWithinOnePixel(const QSizeF& a, const QSizeF& b) {
    return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
}

// The frame from before the last turn, when this turn goes straight back and nothing resized
// the window in between.
std::optional<QSizeF> frameBeforeLastTurn(const State& state, bool landscape, bool wasLandscape,
                                          const QSizeF& frame) {
    const std::optional<TurnMemory>& turn = state.lastTurn;
    // Every condition must hold: a turn is remembered, the orientation really changes, it goes
    // back to the one before that turn, and the frame is still within a pixel of what that turn
    // produced.
    if (!turn || landscape == wasLandscape || turn->landscapeBefore != landscape ||
        !isWithinOnePixel(frame, turn->frameAfter)) {
        return std::nullopt;
    }
    return turn->frameBefore;
}

std::optional<qint64> integerEntry(const QVariant& value) {
    // Only integer-typed values count; a string or a double holding a number gives nothing.
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return value.toLongLong();
        case QMetaType::ULong:
        // Unsigned 64-bit values above the largest qint64 are clamped to it rather than wrapping
        // to a negative, which would read as an address to every device.
        case QMetaType::ULongLong: {
            const qulonglong unsignedValue = value.toULongLong();
            if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                return std::numeric_limits<qint64>::max();
            }
            return static_cast<qint64>(unsignedValue);
        }
        default:
            return std::nullopt;
    }
}

// Only floating types count, so an integer ratio such as 2 is refused.
std::optional<double> realEntry(const QVariant& value) {
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        return value.toDouble();
    }
    return std::nullopt;
}

}  // namespace

bool ConstraintMode::operator==(const ConstraintMode& other) const {
    // Two fills are equal, a fill never equals a fixed size, and fixed sizes compare exactly.
    if (!fixedSize || !other.fixedSize) {
        return !fixedSize && !other.fixedSize;
    }
    return fixedSize->width() == other.fixedSize->width() &&
           fixedSize->height() == other.fixedSize->height();
}

bool isUsableRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0;
}

// The commanded ratio while it is finite and positive, else the orientation's standard one.
double effectiveRatio(const State& state) {
    if (isUsableRatio(state.currentAspectRatio)) {
        return state.currentAspectRatio;
    }
    return state.isLandscape ? kLandscapeRatio : kPortraitRatio;
}

QSizeF minimumVideoSize(bool landscape) {
    return landscape ? QSizeF(kMinimumVideoLongSide, kMinimumVideoShortSide)
                     : QSizeF(kMinimumVideoShortSide, kMinimumVideoLongSide);
}

QSizeF contentSizeForVideo(const QSizeF& video, const WindowFacts& window) {
    return {video.width() + kRightStripWidth + panelWidth(window),
            video.height() + kBottomStripHeight};
}

QSizeF videoSizeForContent(const QSizeF& content, const WindowFacts& window) {
    // Clamped at zero: a content smaller than the strips and panel gives an empty video, never a
    // negative one.
    return {std::max(content.width() - kRightStripWidth - panelWidth(window), 0.0),
            std::max(content.height() - kBottomStripHeight, 0.0)};
}

QSizeF frameSizeForContent(const QSizeF& content, const WindowFacts& window) {
    const QSizeF extra = extras(window);
    return {content.width() + extra.width(), content.height() + extra.height()};
}

QSizeF contentSizeForFrame(const QSizeF& frame, const WindowFacts& window) {
    const QSizeF extra = extras(window);
    // Not clamped, unlike videoSizeForContent: a frame smaller than its extras gives a negative
    // content.
    return {frame.width() - extra.width(), frame.height() - extra.height()};
}

QSizeF frameSizeForVideo(const QSizeF& video, const WindowFacts& window) {
    return frameSizeForContent(contentSizeForVideo(video, window), window);
}

QSizeF currentVideoSize(const QSizeF& mainViewSize, const std::optional<QSizeF>& contentSize,
                        const WindowFacts& window) {
    // The view's own size wins when it has both sides; then one derived from the content; then the
    // default.
    if (mainViewSize.width() > 0 && mainViewSize.height() > 0) {
        return mainViewSize;
    }
    if (contentSize) {
        return videoSizeForContent(*contentSize, window);
    }
    return {kDefaultVideoWidth, kDefaultVideoHeight};
}

double rightStripFrameHeight(const WindowFacts& window) {
    // A negative count counts as none. With 3 buttons the content height is 3 button heights, 2
    // gaps and the bottom strip; the width of 1 is only a placeholder for the conversion.
    const int buttons = std::max(window.visibleRightButtons, 0);
    const double contentHeight = buttons * kRightButtonHeight +
                                 std::max(buttons - 1, 0) * kRightButtonGap + kBottomStripHeight;
    return frameSizeForContent({1, contentHeight}, window).height();
}

QSizeF windowFrameSize(double value, bool landscape, const WindowFacts& window) {
    QSizeF video;
    if (landscape) {
        // Landscape: `value` is the frame height, raised so the right strip's buttons fit; the
        // video is the height left after frame extras and bottom strip, widened by the landscape
        // ratio.
        const double frameHeight = std::max(value, rightStripFrameHeight(window));
        const double contentHeight = contentSizeForFrame({1, frameHeight}, window).height();
        const double videoHeight = std::max(contentHeight - kBottomStripHeight, 0.0);
        video = {videoHeight * kLandscapeRatio, videoHeight};
    } else {
        // Portrait: `value` is the frame width; a width no larger than strips and panel gives an
        // empty video, so the result is the decorations alone.
        const double contentWidth = contentSizeForFrame({value, 1}, window).width();
        const double videoWidth = contentWidth - kRightStripWidth - panelWidth(window);
        video = videoWidth > 0 ? QSizeF(videoWidth, videoWidth / kPortraitRatio) : QSizeF(0, 0);
    }
    return frameSizeForVideo(video, window);
}

std::optional<QSizeF> initialFrameSize(bool landscape, const WindowFacts& window) {
    if (!window.sizeSetting) {
        return std::nullopt;
    }
    const QSizeF decorations = nonNegative(window.decorations);
    // The setting counts without the decorations, which are added along the side measured: the
    // frame height in landscape, the frame width in portrait. The standard ratio applies, not a
    // commanded one.
    const double side =
        *window.sizeSetting + (landscape ? decorations.height() : decorations.width());
    return frameFittedToScreen(windowFrameSize(side, landscape, window), window);
}

QSizeF frameFittedToScreen(const QSizeF& frame, const WindowFacts& window) {
    const std::optional<QSizeF>& area = window.screenArea;
    // Without a known screen area, or when the frame fits on both sides, it is kept as it is.
    if (!area || (frame.width() <= area->width() && frame.height() <= area->height())) {
        return frame;
    }
    // Strips, panel, toolbar and borders take the same room at every video size.
    const QSizeF around = frameSizeForVideo({0, 0}, window);
    const QSizeF video = videoSizeForContent(contentSizeForFrame(frame, window), window);
    // Only the video is scaled, as the decorations stay fixed. With an area 1000 wide, decorations
    // 200 wide and a video 1600 wide, that side allows (1000 - 200) / 1600 = 0.5; the smaller of
    // the two sides' factors wins.
    const double scale = std::min((area->width() - around.width()) / video.width(),
                                  (area->height() - around.height()) / video.height());
    // A factor that is not positive (decorations alone too big, or NaN) or that would not shrink
    // leaves the frame as given.
    if (!(scale > 0) || scale >= 1) {
        return frame;
    }
    return frameSizeForVideo(video * scale, window);
}

QSizeF minimumFrameSize(const State& state, const WindowFacts& window) {
    // Portrait takes the minimum video; landscape takes the height the right strip's buttons need,
    // from which the width follows.
    if (!state.isLandscape) {
        return frameSizeForVideo(minimumVideoSize(false), window);
    }
    return windowFrameSize(rightStripFrameHeight(window), true, window);
}

std::optional<LiveResizeAxis> liveResizeAxisAt(const QPointF& pointerInFrame,
                                               const QSizeF& frameSize) {
    const double x = pointerInFrame.x();
    const double y = pointerInFrame.y();
    // Corners (near both) and the middle (near neither) give no axis; the middle of the left edge
    // gives width.
    const bool nearSide = x <= kLiveResizeEdgeZone || x >= frameSize.width() - kLiveResizeEdgeZone;
    const bool nearTopOrBottom =
        y <= kLiveResizeEdgeZone || y >= frameSize.height() - kLiveResizeEdgeZone;
    if (nearSide == nearTopOrBottom) {
        return std::nullopt;
    }
    return nearSide ? LiveResizeAxis::width : LiveResizeAxis::height;
}

void beginLiveResize(State& state, std::optional<LiveResizeAxis> axis) {
    state.isWindowLiveResizing = true;
    state.hasUserResizedWindow = true;
    state.liveResizeAxis = axis;
}

void endLiveResize(State& state) {
    state.isWindowLiveResizing = false;
    state.liveResizeAxis.reset();
}

QSizeF constrainedFrameSize(State& state, const QSizeF& proposed, const QSizeF& current,
                            const WindowFacts& window) {
    const QSizeF minimum = minimumVideoSize(state.isLandscape);
    const QSizeF video = videoSizeForContent(contentSizeForFrame(proposed, window), window);
    // The axis is chosen once per live resize, from whichever side changed more (a tie picks
    // width), and kept until endLiveResize clears it, so the drag does not flip between axes.
    if (!state.liveResizeAxis) {
        const double heightChange = std::abs(proposed.height() - current.height());
        const double widthChange = std::abs(proposed.width() - current.width());
        state.liveResizeAxis =
            heightChange > widthChange ? LiveResizeAxis::height : LiveResizeAxis::width;
    }
    const double ratio = effectiveRatio(state);
    double width = 0;
    double height = 0;
    // The dragged side follows the pointer and the other follows the ratio, both held at least at
    // the minimum video.
    if (*state.liveResizeAxis == LiveResizeAxis::height) {
        height = std::max(video.height(), minimum.height());
        width = std::max(height * ratio, minimum.width());
    } else {
        width = std::max(video.width(), minimum.width());
        height = std::max(width / ratio, minimum.height());
    }
    const QSizeF frame = frameSizeForVideo({width, height}, window);
    // A result that is not positive and finite, as from a NaN proposed size, keeps the current
    // frame.
    return isPositiveFinite(frame) ? frame : current;
}

bool applyAspectRatioCommand(State& state, const QVariantMap& userInfo, qint64 deviceID) {
    const std::optional<qint64> addressee =
        integerEntry(userInfo.value(CommandProcessor::kDeviceIDKey));
    const std::optional<double> ratio =
        realEntry(userInfo.value(CommandProcessor::kAspectRatioKey));
    if (!addressee || !ratio) {
        return false;
    }
    // An addressee below 1 applies to any device; otherwise it must be this one.
    if (*addressee >= 1 && *addressee != deviceID) {
        return false;
    }
    // A ratio that is not a number, or infinite, is kept as given: every use of it then takes the
    // orientation's standard ratio (effectiveRatio), so the window returns to the standard shape.
    state.currentAspectRatio = *ratio <= kSmallestCommandedRatio ? kSmallestCommandedRatio : *ratio;
    return true;
}

std::optional<QSizeF> frameSizeForAspectRatio(const State& state, const WindowFacts& window) {
    // Full screen or a size the user chose leaves the frame alone.
    if (window.fullScreen || state.hasUserResizedWindow) {
        return std::nullopt;
    }
    // A size setting takes precedence over the commanded ratio, which windowFrameSize does not
    // use.
    if (std::optional<QSizeF> initial = initialFrameSize(state.isLandscape, window)) {
        return initial;
    }
    const QSizeF minimum = minimumVideoSize(state.isLandscape);
    const double contentHeight = contentSizeForFrame(window.frameSize, window).height();
    // Otherwise the current video height is kept and its width follows the ratio, both held at the
    // minimum.
    const double height =
        std::max(std::max(contentHeight - kBottomStripHeight, 0.0), minimum.height());
    const double width = std::max(height * effectiveRatio(state), minimum.width());
    return frameSizeForVideo({width, height}, window);
}

double rotationForOrientation(int orientation) {
    switch (orientation) {
        case 1:
            return 90;
        case 2:
            return 180;
        case 3:
            return -90;
        default:
            // Any other value, negative ones included, counts as no rotation.
            return 0;
    }
}

bool isLandscapeRotation(double degrees) {
    if (!std::isfinite(degrees)) {
        return false;
    }
    // Fractions are cut off and the remainder keeps its sign: 450 gives 90, -630 gives -270, 90.5
    // gives 90. Infinities and NaN were turned away before, as their remainder is NaN.
    const double remainder = std::fmod(std::trunc(degrees), 360.0);
    return remainder == 90 || remainder == 270 || remainder == -90 || remainder == -270;
}

RotationChange setRotation(State& state, bool landscape, double rotation, bool rotatePlayer,
                           const QSizeF& currentVideo, const WindowFacts& window) {
    // With orientation and angle both as recorded, the state is left untouched and nothing is
    // reported.
    if (landscape == state.isLandscape && rotation == state.currentRotation) {
        return {};
    }
    const bool wasLandscape = state.isLandscape;
    state.isLandscape = landscape;
    state.currentRotation = rotation;
    // A commanded ratio belongs to the orientation it was given in.
    state.currentAspectRatio = landscape ? kLandscapeRatio : kPortraitRatio;

    RotationChange change{.changed = true, .rotatePlayer = rotatePlayer, .frameSize = {}};
    // In full screen no frame size is given; the windowed size is handled on leaving it.
    if (!window.fullScreen) {
        change.frameSize = frameAfterTurn(state, wasLandscape, currentVideo, window);
    }
    return change;
}

QSizeF frameAfterTurn(State& state, bool wasLandscape, const QSizeF& videoBefore,
                      const WindowFacts& window) {
    const bool landscape = state.isLandscape;
    QSizeF frame;
    // Order of choice: undo the last turn, else keep a user's short side, else the size setting,
    // else turn the current video keeping its short side.
    if (std::optional<QSizeF> before =
            frameBeforeLastTurn(state, landscape, wasLandscape, window.frameSize)) {
        frame = *before;
    } else if (state.hasUserResizedWindow) {
        const double shortSide =
            wasLandscape ? window.frameSize.height() : window.frameSize.width();
        frame = windowFrameSize(shortSide, landscape, window);
    } else if (std::optional<QSizeF> initial = initialFrameSize(landscape, window)) {
        frame = *initial;
    } else {
        const double shortSide = wasLandscape ? videoBefore.height() : videoBefore.width();
        frame = frameSizeForVideo(videoTurnedTo(landscape, shortSide), window);
    }
    // Remembered only on a real change of orientation with a usable frame. The size remembered as
    // after is raised to the new orientation's minimum frame size, so a turn the window can only
    // take at its minimum still matches on the way back.
    if (landscape != wasLandscape && isPositiveFinite(window.frameSize)) {
        state.lastTurn =
            TurnMemory{.landscapeBefore = wasLandscape,
                       .frameBefore = window.frameSize,
                       .frameAfter = frame.expandedTo(minimumFrameSize(state, window))};
    }
    return frame;
}

RotationChange applyDeviceOrientation(State& state, int orientation, const QSizeF& currentVideo,
                                      const WindowFacts& window) {
    const double rotation = rotationForOrientation(orientation);
    const bool landscape = isLandscapeRotation(rotation);
    // The resync flag is cleared by every orientation, whether or not it changes anything; while
    // it was set, the player is turned even with no change.
    const bool resync = std::exchange(state.shouldSyncCloudPhoneRotationAfterReconnect, false);
    if (rotation == state.currentRotation && landscape == state.isLandscape) {
        return {.changed = false, .rotatePlayer = resync, .frameSize = {}};
    }
    // Between two landscape angles the player keeps its turn; only the angle is recorded.
    const bool rotatePlayer = resync || landscape != state.isLandscape;
    return setRotation(state, landscape, rotation, rotatePlayer, currentVideo, window);
}

FullScreenSizes fullScreenSizes(const QSizeF& currentVideo, bool landscape) {
    if (landscape) {
        // The portrait counterpart keeps the landscape height as its width, exactly as
        // videoTurnedTo does.
        const double shortSide = currentVideo.height();
        const QSizeF portrait =
            shortSide > kMinimumVideoShortSide
                ? QSizeF(shortSide, std::max(shortSide / kPortraitRatio, kMinimumVideoLongSide))
                : QSizeF(kMinimumVideoShortSide, kMinimumVideoLongSide);
        return {portrait, currentVideo, true};
    }
    // From portrait, the width becomes the landscape height, at least the minimum short side.
    const double height = std::max(currentVideo.width(), kMinimumVideoShortSide);
    return {
        currentVideo, {std::max(height * kLandscapeRatio, kMinimumVideoLongSide), height}, false};
}

void enterFullScreen(State& state, const QSizeF& windowedVideo, bool windowedLandscape) {
    state.fullScreenMainViewportSizes = fullScreenSizes(windowedVideo, windowedLandscape);
    // The resize axis is cleared so that a resize after full screen picks one afresh.
    state.liveResizeAxis.reset();
}

std::optional<bool> exitFullScreen(State& state) {
    const std::optional<FullScreenSizes> sizes =
        std::exchange(state.fullScreenMainViewportSizes, std::nullopt);
    // Gives the orientation to return to only when the device turned during full screen;
    // otherwise, and outside full screen, nothing.
    if (!sizes || sizes->landscapeAtStart == state.isLandscape) {
        return std::nullopt;
    }
    return sizes->landscapeAtStart;
}

ConstraintMode constraintMode(const State& state, bool fullScreen, const QSizeF& containerSize) {
    // Windowed, or full screen without recorded sizes, the video fills its container.
    if (!fullScreen || !state.fullScreenMainViewportSizes) {
        return ConstraintMode::fill();
    }
    QSizeF size = state.isLandscape ? state.fullScreenMainViewportSizes->landscape
                                    : state.fullScreenMainViewportSizes->portrait;
    const double containerWidth = containerSize.width();
    const double containerHeight = containerSize.height();
    if (size.width() > 0 && size.height() > 0 && containerWidth > 0 && containerHeight > 0) {
        // Scaled to fit, keeping its shape: 1600×900 in a 1920×1200 container takes min(1.2, 1.33)
        // = 1.2 and becomes 1920×1080.
        const double scale =
            std::min(containerWidth / size.width(), containerHeight / size.height());
        size = {size.width() * scale, size.height() * scale};
    }
    return ConstraintMode::fixed(size);
}

bool adoptConstraintMode(State& state, const ConstraintMode& mode) {
    if (state.appliedMainViewConstraintMode == mode) {
        return false;
    }
    state.appliedMainViewConstraintMode = mode;
    return true;
}

QRectF videoRect(const ConstraintMode& mode, const QSizeF& containerSize) {
    if (mode.isFill()) {
        return {QPointF(0, 0), containerSize};
    }
    // Clamped to the container and centred: 1920×1080 in 1920×1200 gives the rect at (0, 60),
    // 1920×1080.
    const double width = std::max(std::min(mode.fixedSize->width(), containerSize.width()), 0.0);
    const double height = std::max(std::min(mode.fixedSize->height(), containerSize.height()), 0.0);
    return {(containerSize.width() - width) / 2, (containerSize.height() - height) / 2, width,
            height};
}

QRectF resizedKeepingBottomLeft(const QRectF& frame, const QSizeF& size) {
    // Left and bottom edges stay: a frame at (100, 100) sized 400×300 has its bottom at 400, so
    // 500×200 puts it at (100, 200).
    return {frame.left(), frame.bottom() - size.height(), size.width(), size.height()};
}

}  // namespace WindowGeometry
