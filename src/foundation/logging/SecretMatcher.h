#pragma once

#include "foundation/logging/SecretAutomaton.h"

#include <QStringList>

#include <atomic>

// Finds every occurrence of an automaton's texts in one pass over a line, in time linear in its
// length however they overlap. It asks only windows every occurrence holds one of (SecretWindows):
// four units at every multiple of the shortest text's length less three; with a short text, three
// at every multiple of four and four at every eighth. A window held, with the one beside it that an
// occurrence would hold, has the automaton read on around it. Immutable once built: thread-safe.
class SecretMatcher {
public:
    static constexpr qsizetype kShortestText = SecretWindows::kShortestText;
    using Spans = SecretAutomaton::Spans;

    // The texts and `stop` as SecretAutomaton takes them; a stopped build finds nothing.
    explicit SecretMatcher(const QStringList& texts, const std::atomic<bool>* stop = nullptr);

    // The runs [start, end) of the line that occurrences cover, in order, apart and not touching.
    Spans spans(QStringView line) const;

private:
    template <bool kShort>
    Spans find(QStringView line) const;
    // Ask the line's windows from `at` on, to the first the table holds: long ones only (one beside
    // it held too), or short and long ones. `from` is where an occurrence holding it may start.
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
