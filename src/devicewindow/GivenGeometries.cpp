/*
 * Keeps the last few geometries the client set on one window, so that later reports from X can be
 * told apart from the user's own moves and resizes. give and giveThrough raise m_giving while the
 * geometry is set, so isGiving lets handlers tell the change is the client's own. They then note
 * the window's resulting geometry. place and giveLastAgain read that list.
 */
#include "devicewindow/GivenGeometries.h"

#include "devicewindow/WindowFrame.h"

#include <QWidget>

#include <algorithm>

namespace {

constexpr qsizetype kKept = 4;

}  // namespace

GivenGeometries::GivenGeometries(QWidget* window) : m_window(window) {}

void GivenGeometries::give(const QRect& inside) {
    ++m_giving;
    m_window->setGeometry(inside);
    --m_giving;
    note();
}

void GivenGeometries::giveThrough(const std::function<void()>& change) {
    const QSize before = m_window->size();
    ++m_giving;
    change();
    --m_giving;
    // A change that leaves the size as it was notes nothing.
    if (m_window->size() != before) {
        note();
    }
}

void GivenGeometries::note() {
    m_lastGivenAgain = false;
    m_given.append(m_window->geometry());
    if (m_given.size() > kKept) {
        m_given.removeFirst();
    }
}

bool GivenGeometries::wasGivenSize(const QSize& size) const {
    return std::any_of(m_given.begin(), m_given.end(),
                       [&size](const QRect& given) { return given.size() == size; });
}

bool GivenGeometries::isOlderSize(const QSize& size) const {
    return !m_given.isEmpty() && size != m_given.last().size() && wasGivenSize(size);
}

QRect GivenGeometries::place() const {
    const QRect onServer = WindowFrame::of(m_window).insideGeometry();
    // A server position equal to any kept geometry means the server is still working through the
    // client's requests, so the newest one stands in for it.
    return m_given.contains(onServer) ? m_given.last() : onServer;
}

void GivenGeometries::giveLastAgain() {
    // note clears m_lastGivenAgain, so each geometry given is set again at most once.
    if (m_given.isEmpty() || m_lastGivenAgain || m_window->geometry() == m_given.last()) {
        return;
    }
    m_lastGivenAgain = true;
    ++m_giving;
    m_window->setGeometry(m_given.last());
    --m_giving;
}
