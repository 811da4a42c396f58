#pragma once

#include "foundation/logging/SecretAutomaton.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// Finds every occurrence of the texts of a few automata in one pass over a line, in time linear
// in its length however the texts overlap. The pass asks only windows every occurrence holds one
// of (SecretWindows): four units at every multiple of the shortest text's length less three; once
// a short text is read, three units at every multiple of four and four at every multiple of eight.
// Each window is read and hashed once and asked of every automaton's table; only the automata
// whose table holds it read the line around it, each on from where it stopped before. Immutable
// once built: safe to share between threads.
class SecretMatcher {
public:
    static constexpr qsizetype kShortestText = SecretWindows::kShortestText;
    // One bit each of a window's answer.
    static constexpr size_t kMostAutomata = 32;
    using Automata = std::vector<std::shared_ptr<const SecretAutomaton>>;
    using Spans = SecretAutomaton::Spans;

    // Texts shorter than kShortestText or longer than 65,535 units are left out.
    explicit SecretMatcher(const QStringList& texts);
    // At most kMostAutomata.
    explicit SecretMatcher(Automata automata);

    // The line with each run of occurrences read "***"; the same string when it holds none.
    QString hidden(const QString& line) const;
    // The runs [start, end) of the line that occurrences cover, in order, apart and not touching.
    Spans spans(QStringView line) const;

private:
    // A window some automata's tables hold (a bit each), and where their reading must start.
    struct Hit {
        qsizetype window = 0;
        qsizetype from = 0;
        unsigned automata = 0;
    };
    struct Reading {
        SecretAutomaton::Cursor cursor;
        // Every occurrence that starts before here is found.
        qsizetype read = 0;
        Spans spans;
    };

    template <bool kShort, bool kOne>
    Spans find(QStringView line) const;
    // Ask the line's windows from `at` on, to the first that some automata's tables hold: long
    // ones only, or short ones and long ones.
    template <bool kOne>
    bool nextLongHit(QStringView line, qsizetype& at, Hit& hit) const;
    template <bool kOne>
    bool nextShortHit(QStringView line, qsizetype& at, Hit& hit) const;
    // Where the walk stopped: at a window asked at every multiple of `stride`.
    static bool hitAt(qsizetype window, qsizetype stride, unsigned automata, qsizetype& at,
                      Hit& hit);
    // The automata whose tables hold the window's key, a bit each.
    template <bool kOne, bool kShortKey>
    unsigned holding(std::uint64_t key) const;
    template <bool kOne>
    unsigned longHeld(const char16_t* units, qsizetype window) const;
    template <bool kOne>
    unsigned shortHeld(const char16_t* units, qsizetype window) const;
    // The runs of several automata's readings as one.
    static Spans joined(std::span<Reading> readings);

    Automata m_automata;
    std::array<const SecretWindows*, kMostAutomata> m_windows{};
    // Every occurrence of a long text holds a four-unit window that starts at a multiple of this;
    // 0 when no automaton reads a text.
    qsizetype m_longStride = 0;
    bool m_hasShort = false;
};
