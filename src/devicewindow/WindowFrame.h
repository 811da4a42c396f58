#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

// The frame (title bar and borders) a window manager puts around one of the client's top-level
// windows, as well as the client can know it. On X, where a window manager tells frames, its own
// word for the window (X11WindowManager); before it framed the window, its answer to asking
// (`learnBeforeShowing`), else the frame of another shown window of the client's of the same
// kind, either as it was then: until the window manager tells the window's own, the frame it is
// sized and placed with stays one. A window manager that left a question unanswered is not
// asked again (X11WindowManager).
// Elsewhere (X without a window manager, Wayland, the offscreen platform) Qt's frame margins.
// A frame that takes more than a quarter of its screen's width or height on a side is nobody's
// title bar or border, and is not taken from any of these: the next is, else none.
//
// Windows are placed by their inside (`insideOrigin`), never through Qt's frame-inclusive
// placement: Qt's margins may be stale, and a window placed both ways jumps by its frame. Kept
// with the widget, as Qt may make its native window again (a web view asks for another kind of
// surface); a window it centred and that was not framed yet goes where it was centred again.
// GUI thread only.
class WindowFrame final : public QObject {
    Q_OBJECT

public:
    // How long a new window waits for the window manager's answer before it is shown.
    static constexpr std::chrono::milliseconds kAnswerLimit{50};

    // The frame of the top-level `window`, made on first use.
    static WindowFrame& of(QWidget* window);

    // Before the window is first shown: on X, asks the window manager for the frame it gives a
    // window of this kind, waiting up to the answer limit, without an answer takes a shown
    // sibling's (nothing where either is known already); elsewhere has Qt make the native window,
    // whose frame Qt then knows.
    void learnBeforeShowing();

    QMargins margins() const;
    // The window's frame in screen coordinates now, around its inside where the server has it.
    QRect frameGeometry() const;
    // The window's inside in screen coordinates: on X where the server has it now, which Qt may
    // report only later; elsewhere Qt's.
    QRect insideGeometry() const;
    // Where the window's inside goes so that its frame starts at `frameOrigin`.
    QPoint insideOrigin(const QPoint& frameOrigin) const;
    // The window's frame centred in `area`, kept inside it.
    void centreIn(const QRect& area);
    // The window's frame centred in the free area of its screen, the window manager asked first.
    void centreOnScreen();
    // The window's minimum size as its frame's, title bar and borders included: the inside's
    // minimum follows the frame as it is learnt and told.
    void setMinimumFrameSize(const QSize& size);

    // Whether the window manager has told the frame of the shown window.
    bool isFramed() const { return m_framed; }

    // For tests: a window manager that answers later than this has not answered.
    static void setAnswerLimit(std::chrono::milliseconds limit);

Q_SIGNALS:
    // The window manager told the shown window's frame, the first time.
    void framed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowFrame(QWidget* window);
    ~WindowFrame() override;

    void hearFrameChange(WId window);
    // Whether `frame` could be a window manager's title bar and borders on the window's screen.
    bool makesSense(const QMargins& frame) const;
    // The window manager's word for the native window Qt holds now.
    std::optional<QMargins> toldFrame() const;
    std::optional<QMargins> frameOfFramedSibling() const;
    void applyMinimumFrameSize();

    QWidget* m_window;
    // Where `centreIn` last put the window.
    std::optional<QRect> m_centred;
    // The frame learnt before the window was shown: the answer, else a shown sibling's.
    std::optional<QMargins> m_expected;
    // The window asked about while its question is unanswered, so that a late answer is heard.
    std::unique_ptr<QWindow> m_probe;
    mutable std::optional<QMargins> m_told;
    mutable WId m_toldFor = 0;
    bool m_framed = false;
    std::optional<QSize> m_minimumFrameSize;
};
