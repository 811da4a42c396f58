#include "foundation/logging/SecretMatcher.h"

#include <algorithm>
#include <type_traits>

namespace {

constexpr qsizetype kShortStride = SecretWindows::kShortStride;
constexpr qsizetype kLongStrideWithShort = 2 * kShortStride;

qsizetype roundUp(qsizetype value, qsizetype step) {
    return (value + step - 1) / step * step;
}

bool heldBy(const SecretWindows& windows, std::uint64_t key, bool shortKey) {
    const std::uint64_t first = SecretWindows::firstHash(key);
    return (shortKey ? windows.mayStartShort(first) : windows.mayStart(first)) &&
           windows.mayHold(SecretWindows::secondHash(key));
}

// An occurrence of a long text (eleven units or more) holds at least seven units besides a window
// of four, one of a short text (six or more) at least three besides a window of three: so four, or
// two, on one side of it, and the window moved by that many one way or the other is its text's too.
constexpr qsizetype kLongReach =
    (SecretWindows::kLongestShort + 2 - SecretWindows::kLongWindow) / 2;
constexpr qsizetype kShortReach =
    (SecretWindows::kShortestText + 1 - SecretWindows::kShortWindow) / 2;

// Whether the window at `at`, held, lies in an occurrence for all the table tells: the one moved by
// its reach either way, within the line, is held too, as few windows shared by chance are. Out of
// line: the loops that ask the line's windows keep their registers.
[[gnu::noinline]] bool longConfirmed(const SecretWindows& windows, QStringView line, qsizetype at) {
    const auto held = [&windows, units = line.utf16()](qsizetype window) {
        return heldBy(windows, SecretWindows::longKey(units + window), false);
    };
    return (at >= kLongReach && held(at - kLongReach)) ||
           (at + kLongReach + SecretWindows::kLongWindow <= line.size() && held(at + kLongReach));
}

// Three units alone, as a window at the line's end has; whether the window at `at` is held too.
[[gnu::noinline]] bool shortConfirmed(const SecretWindows& windows, QStringView line,
                                      qsizetype at) {
    const auto held = [&windows, units = line.utf16()](qsizetype window) {
        return heldBy(windows, SecretWindows::lastShortKey(units + window), true);
    };
    return held(at) && ((at >= kShortReach && held(at - kShortReach)) ||
                        (at + kShortReach + SecretWindows::kShortWindow <= line.size() &&
                         held(at + kShortReach)));
}

}  // namespace

SecretMatcher::SecretMatcher(const QStringList& texts, const std::atomic<bool>* stop)
    : m_automaton(texts, stop) {
    const SecretWindows& windows = m_automaton.windows();
    m_hasShort = windows.hasShort();
    // Short texts: long windows asked with the first of each two short ones (long texts have 11).
    if (m_hasShort) {
        m_longStride = kLongStrideWithShort;
    } else if (windows.shortestLong() != 0) {
        m_longStride = windows.shortestLong() + 1 - SecretWindows::kLongWindow;
    }
}

inline bool SecretMatcher::longHeld(const char16_t* units, qsizetype window) const {
    return heldBy(m_automaton.windows(), SecretWindows::longKey(units + window), false);
}

inline bool SecretMatcher::shortHeld(const char16_t* units, qsizetype window) const {
    const std::uint64_t key = SecretWindows::shortKey(SecretWindows::longKey(units + window));
    return heldBy(m_automaton.windows(), key, true);
}

inline bool SecretMatcher::nextLongHit(QStringView line, qsizetype& at, qsizetype& from) const {
    const char16_t* units = line.utf16();
    const qsizetype stride = m_longStride;
    // Not `at` itself, which the tables' loads might alias.
    for (qsizetype window = at; window + SecretWindows::kLongWindow <= line.size();
         window += stride) {
        if (longHeld(units, window) && longConfirmed(m_automaton.windows(), line, window)) {
            at = window;
            // An occurrence whose first window asked this is starts at most stride - 1 before it.
            from = window - (stride - 1);
            return true;
        }
    }
    return false;
}

inline bool SecretMatcher::nextShortHit(QStringView line, qsizetype& at, qsizetype& from) const {
    const char16_t* units = line.utf16();
    // The last window of four units.
    const qsizetype last = line.size() - SecretWindows::kLongWindow;
    const auto hitAt = [&at, &from](qsizetype window, qsizetype stride) {
        at = window;
        from = window - (stride - 1);
        return true;
    };
    const bool hasLong = m_automaton.windows().shortestLong() != 0;
    // Two short windows at a time, the first of which is a long one too; of short texts alone, no
    // window of four units is asked.
    const auto pairs = [this, units, last, &at, &hitAt](auto withLong) {
        // Not `at` itself, which the tables' loads might alias.
        qsizetype window = at;
        for (; window + kShortStride <= last; window += kLongStrideWithShort) {
            if (shortHeld(units, window) || (withLong && longHeld(units, window))) {
                return hitAt(window, kLongStrideWithShort);
            }
            if (shortHeld(units, window + kShortStride)) {
                return hitAt(window + kShortStride, kShortStride);
            }
        }
        at = window;
        return false;
    };
    if (at % kLongStrideWithShort != 0 && at <= last) {
        if (shortHeld(units, at)) {
            return hitAt(at, kShortStride);
        }
        at += kShortStride;
    }
    if (hasLong ? pairs(std::true_type{}) : pairs(std::false_type{})) {
        return true;
    }
    if (at <= last) {
        if (shortHeld(units, at) || (hasLong && longHeld(units, at))) {
            return hitAt(at, kLongStrideWithShort);
        }
        at += kShortStride;
    }
    // A short window at the line's end, where four units would read past it.
    return at + SecretWindows::kShortWindow <= line.size() &&
           heldBy(m_automaton.windows(), SecretWindows::lastShortKey(units + at), true) &&
           hitAt(at, kShortStride);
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
    const qsizetype step = kShort ? kShortStride : m_longStride;
    const SecretWindows& windows = m_automaton.windows();
    // A window held is read only once one beside it is held too: long ones alone are asked so as
    // they are found, short ones and the long ones among them here, out of the loop that asks them.
    const auto confirmed = [&windows, line, units = line.utf16()](qsizetype at) {
        return !kShort || shortConfirmed(windows, line, at) ||
               (at % kLongStrideWithShort == 0 && at + SecretWindows::kLongWindow <= line.size() &&
                heldBy(windows, SecretWindows::longKey(units + at), false) &&
                longConfirmed(windows, line, at));
    };
    while (nextHit(window, from)) {
        if (confirmed(window)) {
            read = m_automaton.run(line, std::max(read, from), window, spans, cursor);
        }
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
