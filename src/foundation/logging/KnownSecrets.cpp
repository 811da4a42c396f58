#include "foundation/logging/KnownSecrets.h"

#include "foundation/logging/SecretForms.h"

#include <algorithm>

namespace {

std::atomic<quint64> g_lastVersion = 0;

// The matcher this thread used last, of whichever set of values.
struct ThreadMatcher {
    quint64 version = 0;
    std::shared_ptr<const SecretMatcher> matcher;
};
thread_local ThreadMatcher t_matcher;

// Pieces of a long value overlap by this much, so that its base64 forms, whose pieces lose a
// character or two at each edge, still cover it whole.
constexpr qsizetype kPieceOverlap = 16;

}  // namespace

KnownSecrets& KnownSecrets::processWide() {
    static KnownSecrets secrets;
    return secrets;
}

void KnownSecrets::remember(QStringView value) {
    if (value.size() <= kLongestPiece) {
        rememberPiece(value);
        return;
    }
    for (qsizetype start = 0;; start += kLongestPiece - kPieceOverlap) {
        const qsizetype end = std::min(start + kLongestPiece, value.size());
        // A character of two units stays whole.
        const qsizetype from = value[start].isLowSurrogate() ? start - 1 : start;
        const qsizetype to = end < value.size() && value[end - 1].isHighSurrogate() ? end + 1 : end;
        rememberPiece(value.sliced(from, to - from));
        if (end == value.size()) {
            return;
        }
    }
}

void KnownSecrets::rememberPiece(QStringView piece) {
    if (piece.size() < kShortestValue) {
        return;
    }
    const QString text = piece.toString();
    if (refreshed(text)) {
        return;
    }
    // Made once for every build to come, with no lock held.
    Value value{text, SecretForms::of(text)};
    std::lock_guard lock(m_mutex);
    if (m_places.contains(text)) {
        return;
    }
    m_places.insert(text, m_values.insert(m_values.end(), std::move(value)));
    if (static_cast<qsizetype>(m_values.size()) > kMostValues) {
        m_places.remove(m_values.front().text);
        m_values.pop_front();
    }
    m_version.store(++g_lastVersion, std::memory_order_release);
}

bool KnownSecrets::refreshed(const QString& text) {
    std::lock_guard lock(m_mutex);
    const auto known = m_places.constFind(text);
    if (known == m_places.constEnd()) {
        return false;
    }
    // Seen again: the last to be forgotten, and no new matcher.
    m_values.splice(m_values.end(), m_values, known.value());
    return true;
}

KnownSecrets::Published KnownSecrets::published() const {
    std::lock_guard lock(m_mutex);
    const quint64 version = m_version.load(std::memory_order_relaxed);
    if (m_published.version != version) {
        QStringList forms;
        for (const Value& value : m_values) {
            forms << value.forms;
        }
        m_published = {version, std::make_shared<const SecretMatcher>(forms)};
    }
    return m_published;
}

QString KnownSecrets::hidden(const QString& line) const {
    const quint64 version = m_version.load(std::memory_order_acquire);
    if (version == 0) {
        return line;
    }
    if (t_matcher.version != version) {
        Published current = published();
        t_matcher = {current.version, std::move(current.matcher)};
    }
    return t_matcher.matcher->hidden(line);
}

qsizetype KnownSecrets::size() const {
    std::lock_guard lock(m_mutex);
    return static_cast<qsizetype>(m_values.size());
}
