#include "foundation/logging/SecretMatcher.h"

#include "foundation/logging/LogText.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

namespace {

constexpr qsizetype kShortStride = SecretWindows::kShortStride;
constexpr qsizetype kLongStrideWithShort = 2 * kShortStride;

qsizetype roundUp(qsizetype value, qsizetype step) {
    return (value + step - 1) / step * step;
}

}  // namespace

SecretMatcher::SecretMatcher(const QStringList& texts)
    : SecretMatcher(Automata{std::make_shared<const SecretAutomaton>(texts)}) {}

SecretMatcher::SecretMatcher(Automata automata) : m_automata(std::move(automata)) {
    Q_ASSERT(m_automata.size() <= kMostAutomata);
    qsizetype shortestLong = std::numeric_limits<qsizetype>::max();
    for (size_t at = 0; at < m_automata.size(); ++at) {
        const SecretWindows& windows = m_automata[at]->windows();
        m_windows[at] = &windows;
        m_hasShort = m_hasShort || windows.hasShort();
        if (windows.shortestLong() != 0) {
            shortestLong = std::min(shortestLong, windows.shortestLong());
        }
    }
    if (shortestLong != std::numeric_limits<qsizetype>::max()) {
        m_longStride = shortestLong + 1 - SecretWindows::kLongWindow;
    }
    // Long windows are asked with the first of each two short ones: a long text has 11 units.
    if (m_hasShort) {
        m_longStride = kLongStrideWithShort;
    }
}

template <bool kOne, bool kShortKey>
unsigned SecretMatcher::holding(std::uint64_t key) const {
    const std::uint64_t first = SecretWindows::firstHash(key);
    const auto mayStart = [first](const SecretWindows& windows) {
        return kShortKey ? windows.mayStartShort(first) : windows.mayStart(first);
    };
    if constexpr (kOne) {
        return mayStart(*m_windows[0]) && m_windows[0]->mayHold(SecretWindows::secondHash(key))
                   ? 1U
                   : 0U;
    } else {
        unsigned held = 0;
        for (size_t at = 0; at < m_automata.size(); ++at) {
            held |= static_cast<unsigned>(mayStart(*m_windows[at])) << at;
        }
        if (held == 0) {
            return 0;
        }
        const std::uint64_t second = SecretWindows::secondHash(key);
        for (unsigned rest = held; rest != 0; rest &= rest - 1) {
            const int at = std::countr_zero(rest);
            if (!m_windows[at]->mayHold(second)) {
                held &= ~(1U << at);
            }
        }
        return held;
    }
}

inline bool SecretMatcher::hitAt(qsizetype window, qsizetype stride, unsigned automata,
                                 qsizetype& at, Hit& hit) {
    at = window;
    // An occurrence whose first window asked this is starts at most stride - 1 units before it.
    hit = {window, window - (stride - 1), automata};
    return true;
}

template <bool kOne>
unsigned SecretMatcher::longHeld(const char16_t* units, qsizetype window) const {
    return holding<kOne, false>(SecretWindows::longKey(units + window));
}

template <bool kOne>
unsigned SecretMatcher::shortHeld(const char16_t* units, qsizetype window) const {
    return holding<kOne, true>(SecretWindows::shortKey(SecretWindows::longKey(units + window)));
}

template <bool kOne>
bool SecretMatcher::nextLongHit(QStringView line, qsizetype& at, Hit& hit) const {
    const char16_t* units = line.utf16();
    for (; at + SecretWindows::kLongWindow <= line.size(); at += m_longStride) {
        if (const unsigned held = longHeld<kOne>(units, at)) {
            return hitAt(at, m_longStride, held, at, hit);
        }
    }
    return false;
}

template <bool kOne>
bool SecretMatcher::nextShortHit(QStringView line, qsizetype& at, Hit& hit) const {
    const char16_t* units = line.utf16();
    // The last window of four units.
    const qsizetype last = line.size() - SecretWindows::kLongWindow;
    // One automaton: a window either table holds is enough.
    const auto bothHeld = [this, units](qsizetype window) {
        return kOne ? shortHeld<kOne>(units, window) || longHeld<kOne>(units, window)
                    : shortHeld<kOne>(units, window) | longHeld<kOne>(units, window);
    };
    // Two short windows at a time, the first of which is a long one too.
    if (at % kLongStrideWithShort != 0 && at <= last) {
        if (const unsigned held = shortHeld<kOne>(units, at)) {
            return hitAt(at, kShortStride, held, at, hit);
        }
        at += kShortStride;
    }
    for (; at + kShortStride <= last; at += kLongStrideWithShort) {
        if (const unsigned held = bothHeld(at)) {
            return hitAt(at, kLongStrideWithShort, held, at, hit);
        }
        if (const unsigned held = shortHeld<kOne>(units, at + kShortStride)) {
            return hitAt(at + kShortStride, kShortStride, held, at, hit);
        }
    }
    if (at <= last) {
        if (const unsigned held = bothHeld(at)) {
            return hitAt(at, kLongStrideWithShort, held, at, hit);
        }
        at += kShortStride;
    }
    // A short window at the line's end, where four units would read past it.
    const bool lastShort = at + SecretWindows::kShortWindow <= line.size();
    const unsigned held =
        lastShort ? holding<kOne, true>(SecretWindows::lastShortKey(units + at)) : 0;
    return held != 0 && hitAt(at, kShortStride, held, at, hit);
}

template <bool kShort, bool kOne>
SecretMatcher::Spans SecretMatcher::find(QStringView line) const {
    const auto nextHit = [this, line](qsizetype& at, Hit& hit) {
        return kShort ? nextShortHit<kOne>(line, at, hit) : nextLongHit<kOne>(line, at, hit);
    };
    qsizetype window = 0;
    Hit hit;
    if (!nextHit(window, hit)) {
        return {};
    }
    const size_t count = kOne ? 1 : m_automata.size();
    std::conditional_t<kOne, std::array<Reading, 1>, std::vector<Reading>> readings;
    if constexpr (!kOne) {
        readings.resize(count);
    }
    do {
        qsizetype read = line.size();
        for (size_t at = 0; at < count; ++at) {
            Reading& reading = readings[at];
            if (((hit.automata >> at) & 1) != 0) {
                reading.read = m_automata[at]->run(line, std::max(reading.read, hit.from),
                                                   hit.window, reading.spans, reading.cursor);
            }
            read = std::min(read, reading.read);
        }
        const qsizetype step = kShort ? kShortStride : m_longStride;
        window = std::max(window + step, roundUp(read, step));
    } while (nextHit(window, hit));
    return joined(std::span(readings.data(), count));
}

SecretMatcher::Spans SecretMatcher::joined(std::span<Reading> readings) {
    Spans all;
    bool apart = false;
    for (Reading& reading : readings) {
        if (all.empty()) {
            all = std::move(reading.spans);
        } else if (!reading.spans.empty()) {
            all.insert(all.end(), reading.spans.begin(), reading.spans.end());
            apart = true;
        }
    }
    if (!apart) {
        return all;
    }
    std::ranges::sort(all);
    Spans joined;
    for (const auto& [start, end] : all) {
        if (!joined.empty() && start <= joined.back().second) {
            joined.back().second = std::max(joined.back().second, end);
        } else {
            joined.emplace_back(start, end);
        }
    }
    return joined;
}

SecretMatcher::Spans SecretMatcher::spans(QStringView line) const {
    if (m_longStride == 0 && !m_hasShort) {
        return {};
    }
    const bool one = m_automata.size() == 1;
    if (m_hasShort) {
        return one ? find<true, true>(line) : find<true, false>(line);
    }
    return one ? find<false, true>(line) : find<false, false>(line);
}

QString SecretMatcher::hidden(const QString& line) const {
    const Spans found = spans(line);
    if (found.empty()) {
        return line;
    }
    QString shown;
    shown.reserve(line.size());
    qsizetype copied = 0;
    for (const auto& [start, end] : found) {
        shown.append(QStringView(line).sliced(copied, start - copied));
        shown.append(LogText::kMask);
        copied = end;
    }
    shown.append(QStringView(line).sliced(copied));
    return shown;
}
