#pragma once

#include "foundation/logging/SecretAutomaton.h"

#include <QStringList>

#include <atomic>
#include <cstdint>

// Finds every occurrence of an automaton's texts in one pass over a line, in time linear in its
// length however the texts overlap. The pass asks only windows every occurrence holds one of
// (SecretWindows): four units at every multiple of the shortest text's length less three; once a
// short text is read, three units at every multiple of four and four at every multiple of eight.
// Only a window the table holds, with the one beside it that an occurrence would hold too, has the
// automaton read the line around it, on from where it stopped before. Immutable once built: safe
// to share between threads.
class SecretMatcher {
public:
    static constexpr qsizetype kShortestText = SecretWindows::kShortestText;
    using Spans = SecretAutomaton::Spans;

    // Texts shorter than kShortestText or longer than 65,535 units are left out. A build that
    // sees `stop` set ends early with a matcher that finds nothing.
    explicit SecretMatcher(const QStringList& texts, const std::atomic<bool>* stop = nullptr);

    // The runs [start, end) of the line that occurrences cover, in order, apart and not touching.
    Spans spans(QStringView line) const;

private:
    template <bool kShort>
    Spans find(QStringView line) const;
    // Ask the line's windows from `at` on, to the first the table holds: long ones only (and one
    // beside it held too), or short ones and long ones. `from` is where an occurrence that holds it
    // may start.
    bool nextLongHit(QStringView line, qsizetype& at, qsizetype& from) const;
    bool nextShortHit(QStringView line, qsizetype& at, qsizetype& from) const;
    bool longHeld(const char16_t* units, qsizetype window) const;
    bool shortHeld(const char16_t* units, qsizetype window) const;

    SecretAutomaton m_automaton;
    // Every occurrence of a long text holds a four-unit window that starts at a multiple of this;
    // 0 when the automaton reads no text.
    qsizetype m_longStride = 0;
    bool m_hasShort = false;
};
