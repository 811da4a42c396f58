#include "foundation/logging/SecretMatcher.h"

#include <algorithm>

namespace {

constexpr qsizetype kShortStride = SecretWindows::kShortStride;
constexpr qsizetype kLongStrideWithShort = 2 * kShortStride;

qsizetype roundUp(qsizetype value, qsizetype step) {
    return (value + step - 1) / step * step;
}

}  // namespace

SecretMatcher::SecretMatcher(const QStringList& texts, const std::atomic<bool>* stop)
    : m_automaton(texts, stop) {
    const SecretWindows& windows = m_automaton.windows();
    m_hasShort = windows.hasShort();
    if (windows.shortestLong() != 0) {
        m_longStride = windows.shortestLong() + 1 - SecretWindows::kLongWindow;
    }
    // Long windows are asked with the first of each two short ones: a long text has 11 units.
    if (m_hasShort) {
        m_longStride = kLongStrideWithShort;
    }
}

inline bool SecretMatcher::held(std::uint64_t key, bool shortKey) const {
    const SecretWindows& windows = m_automaton.windows();
    const std::uint64_t first = SecretWindows::firstHash(key);
    return (shortKey ? windows.mayStartShort(first) : windows.mayStart(first)) &&
           windows.mayHold(SecretWindows::secondHash(key));
}

inline bool SecretMatcher::longHeld(const char16_t* units, qsizetype window) const {
    return held(SecretWindows::longKey(units + window), false);
}

inline bool SecretMatcher::shortHeld(const char16_t* units, qsizetype window) const {
    return held(SecretWindows::shortKey(SecretWindows::longKey(units + window)), true);
}

bool SecretMatcher::nextLongHit(QStringView line, qsizetype& at, qsizetype& from) const {
    const char16_t* units = line.utf16();
    for (; at + SecretWindows::kLongWindow <= line.size(); at += m_longStride) {
        if (longHeld(units, at)) {
            // An occurrence whose first window asked this is starts at most stride - 1 before it.
            from = at - (m_longStride - 1);
            return true;
        }
    }
    return false;
}

bool SecretMatcher::nextShortHit(QStringView line, qsizetype& at, qsizetype& from) const {
    const char16_t* units = line.utf16();
    // The last window of four units.
    const qsizetype last = line.size() - SecretWindows::kLongWindow;
    const auto hitAt = [&at, &from](qsizetype window, qsizetype stride) {
        at = window;
        from = window - (stride - 1);
        return true;
    };
    const auto bothHeld = [this, units](qsizetype window) {
        return shortHeld(units, window) || longHeld(units, window);
    };
    // Two short windows at a time, the first of which is a long one too.
    if (at % kLongStrideWithShort != 0 && at <= last) {
        if (shortHeld(units, at)) {
            return hitAt(at, kShortStride);
        }
        at += kShortStride;
    }
    for (; at + kShortStride <= last; at += kLongStrideWithShort) {
        if (bothHeld(at)) {
            return hitAt(at, kLongStrideWithShort);
        }
        if (shortHeld(units, at + kShortStride)) {
            return hitAt(at + kShortStride, kShortStride);
        }
    }
    if (at <= last) {
        if (bothHeld(at)) {
            return hitAt(at, kLongStrideWithShort);
        }
        at += kShortStride;
    }
    // A short window at the line's end, where four units would read past it.
    return at + SecretWindows::kShortWindow <= line.size() &&
           held(SecretWindows::lastShortKey(units + at), true) && hitAt(at, kShortStride);
}

template <bool kShort>
SecretMatcher::Spans SecretMatcher::find(QStringView line) const {
    const auto nextHit = [this, line](qsizetype& at, qsizetype& from) {
        return kShort ? nextShortHit(line, at, from) : nextLongHit(line, at, from);
    };
    Spans spans;
    SecretAutomaton::Cursor cursor;
    qsizetype window = 0;
    qsizetype from = 0;
    qsizetype read = 0;
    while (nextHit(window, from)) {
        read = m_automaton.run(line, std::max(read, from), window, spans, cursor);
        const qsizetype step = kShort ? kShortStride : m_longStride;
        window = std::max(window + step, roundUp(read, step));
    }
    return spans;
}

SecretMatcher::Spans SecretMatcher::spans(QStringView line) const {
    if (m_hasShort) {
        return find<true>(line);
    }
    return m_longStride == 0 ? Spans{} : find<false>(line);
}
