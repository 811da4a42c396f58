#include "foundation/logging/KnownSecrets.h"

#include "foundation/logging/SecretForms.h"

#include <algorithm>

namespace {

// Pieces of a long value overlap by this much, so that its base64 forms, whose pieces lose a
// character or two at each edge, still cover it whole.
constexpr qsizetype kPieceOverlap = 16;
// Besides the large automaton and the recent one.
constexpr size_t kMostKept = SecretMatcher::kMostAutomata - 2;

}  // namespace

KnownSecrets& KnownSecrets::processWide() {
    static KnownSecrets secrets;
    return secrets;
}

KnownSecrets::KnownSecrets(qsizetype mostValues) : m_mostValues(mostValues) {}

KnownSecrets::~KnownSecrets() {
    {
        std::lock_guard lock(m_automataMutex);
        m_stopping = true;
    }
    if (m_rebuilder.joinable()) {
        m_rebuilder.join();
    }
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
    for (const QString& form : std::as_const(value.forms)) {
        value.units += form.size();
    }
    std::lock_guard lock(m_valuesMutex);
    if (m_places.contains(text)) {
        return;
    }
    value.number = m_nextNumber++;
    m_places.insert(text, m_values.insert(m_values.end(), std::move(value)));
    if (static_cast<qsizetype>(m_values.size()) > m_mostValues) {
        m_places.remove(m_values.front().text);
        m_values.pop_front();
    }
    m_version.store(m_version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool KnownSecrets::refreshed(const QString& text) {
    std::lock_guard lock(m_valuesMutex);
    const auto known = m_places.constFind(text);
    if (known == m_places.constEnd()) {
        return false;
    }
    // Seen again: the last to be forgotten, and no new automaton.
    m_values.splice(m_values.end(), m_values, known.value());
    return true;
}

KnownSecrets::Forms KnownSecrets::formsFrom(quint64 from, quint64 upTo) const {
    std::lock_guard lock(m_valuesMutex);
    Forms forms{{}, 0, std::min(upTo, m_nextNumber), m_version.load(std::memory_order_relaxed)};
    for (const Value& value : m_values) {
        if (value.number >= from && value.number < forms.upTo) {
            forms.texts << value.forms;
            forms.units += value.units;
        }
    }
    return forms;
}

QString KnownSecrets::hidden(const QString& line) {
    const quint64 version = m_version.load(std::memory_order_acquire);
    if (version == 0) {
        return line;
    }
    std::shared_ptr<const Published> published = m_published.load(std::memory_order_acquire);
    if (!published || published->version < version) {
        published = caughtUp(version);
    }
    return published->matcher.hidden(line);
}

std::shared_ptr<const KnownSecrets::Published> KnownSecrets::caughtUp(quint64 version) {
    std::lock_guard lock(m_automataMutex);
    if (auto published = m_published.load(); published && published->version >= version) {
        return published;
    }
    const Forms recent = formsFrom(m_recentFrom);
    auto automaton =
        recent.texts.isEmpty() ? nullptr : std::make_shared<const SecretAutomaton>(recent.texts);
    m_recent = nullptr;
    if (recent.units < kRecentUnits || m_kept.size() == kMostKept) {
        m_recent = std::move(automaton);
    } else {
        m_recentFrom = recent.upTo;
        if (m_large) {
            m_kept.push_back({std::move(automaton), recent.upTo});
            startRebuilding();
        } else {
            // The first values, as many at once: nothing to build them into.
            m_large = std::move(automaton);
        }
    }
    publish(recent.version);
    return m_published.load();
}

void KnownSecrets::publish(quint64 version) {
    SecretMatcher::Automata automata;
    if (m_large) {
        automata.push_back(m_large);
    }
    for (const Part& part : m_kept) {
        automata.push_back(part.automaton);
    }
    if (m_recent) {
        automata.push_back(m_recent);
    }
    m_publishedVersion = version;
    m_published.store(
        std::make_shared<const Published>(Published{version, SecretMatcher(std::move(automata))}),
        std::memory_order_release);
}

void KnownSecrets::startRebuilding() {
    if (m_rebuilding) {
        return;
    }
    // A thread that has ended: it let go of the lock as it did.
    if (m_rebuilder.joinable()) {
        m_rebuilder.join();
    }
    m_rebuilding = true;
    m_rebuilder = std::thread(&KnownSecrets::rebuildLarge, this);
}

void KnownSecrets::rebuildLarge() {
    for (;;) {
        Forms all;
        {
            std::lock_guard lock(m_automataMutex);
            if (m_kept.empty() || m_stopping) {
                m_rebuilding = false;
                return;
            }
            all = formsFrom(0, m_kept.back().upTo);
        }
        auto large = std::make_shared<const SecretAutomaton>(all.texts);
        std::lock_guard lock(m_automataMutex);
        m_large = std::move(large);
        std::erase_if(m_kept, [&all](const Part& part) { return part.upTo <= all.upTo; });
        publish(m_publishedVersion);
    }
}

qsizetype KnownSecrets::size() const {
    std::lock_guard lock(m_valuesMutex);
    return static_cast<qsizetype>(m_values.size());
}

bool KnownSecrets::rebuilding() const {
    std::lock_guard lock(m_automataMutex);
    return m_rebuilding;
}
