/*
 * Keeps a transparent widget stretched over its parent and holds the key-mapping markers as its
 * children. An event filter on the parent refits the layer on each resize and raises it whenever
 * the parent gains a child widget. Removed markers are only flagged and deleted later, so every
 * lookup goes through markers(), which skips the flagged ones. The static helpers turn normalised
 * points into layer coordinates, size markers from their item, and build a one-line diagnostic
 * text for each marker.
 */
#include "devicewindow/KeyMappingOverlayView.h"

#include "devicewindow/KeyMappingMarkerView.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Two decimals; used for the coordinates and bounds in the log line.
QString number(double value) {
    return QString::asprintf("%.2f", value);
}

// Gives "nil" when the point is missing; for example, (0.5, 0.25) gives "(0.50,0.25)".
QString point(const std::optional<QPointF>& value) {
    if (!value) {
        return QStringLiteral("nil");
    }
    return QStringLiteral("(") + number(value->x()) + QLatin1Char(',') + number(value->y()) +
           QLatin1Char(')');
}

// QString::number prints the integer key codes without decimals, and a missing value prints as
// "nil".
template <typename T>
QString optionalNumber(const std::optional<T>& value) {
    return value ? QString::number(*value) : QStringLiteral("nil");
}

}  // namespace

// The layer starts hidden. The filter goes on the parent before the first fit so that later
// resizes are seen. Without a parent, the layer neither follows nor fits anything.
KeyMappingOverlayView::KeyMappingOverlayView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyMappingOverlayContainer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    if (parent) {
        parent->installEventFilter(this);
        fitToParent();
    }
}

void KeyMappingOverlayView::setAllowsMarkerInteraction(bool allows) {
    m_allowsMarkerInteraction = allows;
    // Also keeps the markers and their close buttons out of the way of clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !allows);
}

// children() keeps insertion order. Markers flagged "removed" still exist until deleteLater runs,
// so they are filtered out here.
QList<KeyMappingMarkerView*> KeyMappingOverlayView::markers() const {
    QList<KeyMappingMarkerView*> result;
    for (QObject* child : children()) {
        auto* marker = qobject_cast<KeyMappingMarkerView*>(child);
        if (marker && !marker->property("removed").toBool()) {
            result << marker;
        }
    }
    return result;
}

// Does a linear search by object name. The first match wins, and the result is nullptr when none
// matches.
KeyMappingMarkerView* KeyMappingOverlayView::marker(const QString& identifier) const {
    for (KeyMappingMarkerView* candidate : markers()) {
        if (candidate->objectName() == identifier) {
            return candidate;
        }
    }
    return nullptr;
}

// Flagging comes first so that markers() and marker() stop returning these at once, even though
// the objects live until the event loop deletes them. A second call finds nothing left to remove.
void KeyMappingOverlayView::removeMarkers() {
    for (KeyMappingMarkerView* marker : markers()) {
        marker->setProperty("removed", true);
        marker->hide();
        marker->deleteLater();
    }
}

// Only events of the parent are looked at. Every path hands on to the base class, so the parent
// still gets its own resize and child events.
bool KeyMappingOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parent()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize) {
        fitToParent();
    } else if (event->type() == QEvent::ChildAdded &&
               static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        // A view added later, such as the player a reconnected stream makes, comes out on top.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

// The geometry comparison keeps onBoundsChanged from firing when nothing changed. The layer takes
// the parent's rect, so its origin is always (0,0).
void KeyMappingOverlayView::fitToParent() {
    if (parentWidget() && geometry() != parentWidget()->rect()) {
        setGeometry(parentWidget()->rect());
        if (onBoundsChanged) {
            onBoundsChanged();
        }
    }
}

// Each side counts as at least 1, so empty bounds still give a point. For example, (0.5, 0.25) in
// 400×0 bounds gives (200, 0.25).
QPointF KeyMappingOverlayView::unclampedLayoutPoint(const QPointF& normalized,
                                                    const QSizeF& bounds) {
    return {normalized.x() * std::max(bounds.width(), 1.0),
            normalized.y() * std::max(bounds.height(), 1.0)};
}

// Clamps before scaling. For example, (1.2, -0.1) in 400×300 bounds gives (400, 0).
QPointF KeyMappingOverlayView::layoutPoint(const QPointF& normalized, const QSizeF& bounds) {
    return unclampedLayoutPoint(
        {std::clamp(normalized.x(), 0.0, 1.0), std::clamp(normalized.y(), 0.0, 1.0)}, bounds);
}

qreal KeyMappingOverlayView::markerDiameter(const KeyMappingItem& item) {
    if (!item.isMove()) {
        return kMarkerHeight;
    }
    const double diameter = item.moveRadius ? *item.moveRadius / 0.12 * 200 : 200;
    return std::clamp(diameter, 96.0, 260.0);
}

// The width is the bold 15 px title's advance plus 18, rounded up and held within 42 to 92.
qreal KeyMappingOverlayView::markerWidth(const KeyMappingItem& item) {
    if (item.isMove()) {
        return markerDiameter(item);
    }
    QFont font;
    font.setPixelSize(15);
    font.setBold(true);
    const qreal measured =
        std::ceil(QFontMetricsF(font).horizontalAdvance(item.markerTitle()) + 18);
    return std::clamp(measured, 42.0, 92.0);
}

// When the direction has no binding, the name and both codes all print as "nil".
QString KeyMappingOverlayView::directionBindingDescription(KeyMappingDirection direction,
                                                           const KeyMappingItem& item) {
    const auto found = item.directionBindings.find(direction);
    QString name = QStringLiteral("nil");
    std::optional<quint16> keyCode;
    std::optional<int> windowsKey;
    if (found != item.directionBindings.end()) {
        name = found->second.displayName;
        keyCode = found->second.keyCode;
        windowsKey = found->second.windowsKey;
    }
    return rawValue(direction) + QLatin1Char(':') + name + QStringLiteral("(mac:") +
           optionalNumber(keyCode) + QStringLiteral(",win:") + optionalNumber(windowsKey) +
           QLatin1Char(')');
}

// The parts follow the order of kAllKeyMappingDirections, joined by commas.
QString KeyMappingOverlayView::markerDirectionSummary(const KeyMappingItem& item) {
    if (!item.isMove()) {
        return QStringLiteral("-");
    }
    QStringList parts;
    for (KeyMappingDirection direction : kAllKeyMappingDirections) {
        parts << directionBindingDescription(direction, item);
    }
    return parts.join(QLatin1Char(','));
}

// The marker counts as clamped when the final point lies more than half a unit from the unclamped
// one. The line is made of space-separated key=value parts.
QString KeyMappingOverlayView::markerLogLine(const KeyMappingItem& item, const PointTrace& trace) {
    const QPointF gap = trace.unclamped - trace.final;
    const bool clamped = std::hypot(gap.x(), gap.y()) > 0.5;
    const QString description =
        item.actionDescription ? *item.actionDescription : QStringLiteral("-");
    const QStringList parts = {
        QStringLiteral("[KEYMAPPING] id=") + item.id.toString(QUuid::WithoutBraces).toUpper(),
        QStringLiteral("type=") + rawValue(item.type),
        QStringLiteral("key=") + item.markerTitle(),
        QStringLiteral("macKeyCode=") + optionalNumber(item.keyCode) +
            QStringLiteral(" windowsKey=") + optionalNumber(item.windowsKey) +
            QStringLiteral(" secondWindowsKey=") + optionalNumber(item.secondWindowsKey),
        QStringLiteral("directions=") + markerDirectionSummary(item),
        QStringLiteral("viewNormalizedLeftTop=") + point(item.normalizedPoint),
        QStringLiteral("rawTouch=") + point(trace.rawTouch),
        QStringLiteral("playerPoint=") + point(trace.playerPoint),
        QStringLiteral("mainViewPoint=") + point(trace.mainViewPoint),
        QStringLiteral("overlayUnclamped=") + point(trace.unclamped),
        QStringLiteral("overlayFinal=") + point(trace.final),
        QStringLiteral("overlayBounds=") + number(trace.bounds.width()) + QLatin1Char('x') +
            number(trace.bounds.height()),
        QStringLiteral("clamped=") + (clamped ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("description=") + description,
    };
    return parts.join(QLatin1Char(' '));
}
