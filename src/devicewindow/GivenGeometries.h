#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// The geometries the client last gave one top-level window, newest last. X reports each as the
// window manager applies it, possibly after newer ones were given: none of those sizes is the
// user's, and a place the client gave before its last one tells that the server is still on its
// way there. GUI thread only.
class GivenGeometries {
public:
    explicit GivenGeometries(QWidget* window);

    // Sets the window's inside, noted as given.
    void give(const QRect& inside);
    // Runs `change`, in which Qt may set the window's size itself, as the client's own; a size it
    // sets is noted as given.
    void giveThrough(const std::function<void()>& change);
    // Whether the client is setting the window's geometry now.
    bool isGiving() const { return m_giving > 0; }
    bool wasGivenSize(const QSize& size) const;
    // Whether `size` is a size given before the last geometry, and not the last one's.
    bool isOlderSize(const QSize& size) const;
    // Where the window's inside is: where the server last put it, or where the client last asked
    // the server to put it, should the server still be on its way there.
    QRect place() const;
    // The window set to the last geometry given, should it be elsewhere: once for each.
    void giveLastAgain();

private:
    void note();

    QWidget* m_window;
    int m_giving = 0;
    QList<QRect> m_given;
    bool m_lastGivenAgain = false;
};
