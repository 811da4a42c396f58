#pragma once

#include "foundation/logging/SecretWindows.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// An Aho–Corasick automaton over a set of texts, each at least six UTF-16 units long, with the
// windows that lead a line's reading to it (SecretWindows). It reads a line in runs, each around
// a window, on from where the last one stopped: no unit of a line is read twice. Immutable once
// built: safe to share between threads.
class SecretAutomaton {
public:
    static constexpr qsizetype kLongestText = (qsizetype{1} << 24) - 1;
    using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

    // Where a line's reading stopped, and in what state.
    struct Cursor {
        qsizetype next = 0;
        std::uint32_t state = 0;
    };

    // Texts shorter than six units or longer than kLongestText are left out. A build that sees
    // `stop` set ends early, with an automaton that reads none.
    explicit SecretAutomaton(const QStringList& texts, const std::atomic<bool>* stop = nullptr);

    // The spans in order, those that overlap or touch joined.
    static Spans joined(Spans spans);

    const SecretWindows& windows() const { return m_windows; }

    // Reads from `from` until what it has begun to match starts after `window`, adding each
    // occurrence to `spans`, joined with those it overlaps or touches; answers where that starts.
    qsizetype run(QStringView line, qsizetype from, qsizetype window, Spans& spans,
                  Cursor& cursor) const;

private:
    static constexpr std::uint32_t kRoot = 0;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Breadth first: a node's children lie together, in the order of their units, up to the next
    // node's first child (the last node's ends at a node of its own).
    struct Node {
        std::uint32_t firstChild = 0;
        std::uint32_t fail = kRoot;
        std::uint64_t unit : 16 = 0;
        std::uint64_t depth : 24 = 0;
        // The longest text that ends here, this node's own or one its failure links reach.
        std::uint64_t longest : 24 = 0;
    };
    // The texts that share a node's units, by their place in the sorted texts.
    struct Range {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };

    // Lays the tree out a level at a time from the sorted texts; false where `stop` ended it.
    bool layOut(const std::vector<std::u16string_view>& texts, const std::atomic<bool>* stop);
    // The node's children, and the ranges of texts below each of them.
    void addChildren(std::uint32_t node, Range range, const std::vector<std::u16string_view>& texts,
                     std::vector<Range>& below);
    std::uint32_t childrenEnd(std::uint32_t node) const { return m_nodes[node + 1].firstChild; }
    void linkFailures();
    std::uint32_t child(std::uint32_t node, char16_t unit) const;
    std::uint32_t next(std::uint32_t state, char16_t unit) const;

    const SecretWindows m_windows;
    std::vector<Node> m_nodes;
    std::array<std::uint32_t, 128> m_asciiRoot{};
};
