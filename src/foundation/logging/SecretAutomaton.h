#pragma once

#include "foundation/logging/SecretWindows.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// An Aho–Corasick automaton over a set of texts, each at least six UTF-16 units long, with the
// windows that lead a line's reading to it (SecretWindows). It reads a line in runs, each around
// a window, on from where the last one stopped: no unit of a line is read twice. Immutable once
// built: safe to share between threads.
class SecretAutomaton {
public:
    using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

    // Where a line's reading stopped, and in what state.
    struct Cursor {
        qsizetype next = 0;
        std::uint32_t state = 0;
    };

    // Texts shorter than six units or longer than 65,535 are left out. A build that sees `stop`
    // set ends early, with an automaton that reads none.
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
        char16_t unit = 0;
        std::uint16_t depth = 0;
        // The longest text that ends here, this node's own or one its failure links reach.
        std::uint16_t longest = 0;
    };
    // The tree as the texts are added, each node's children in a list.
    struct AddedNode {
        std::uint32_t firstChild = kNone;
        std::uint32_t nextSibling = kNone;
        char16_t unit = 0;
        std::uint16_t longest = 0;
    };

    static std::vector<AddedNode> addedTree(const QStringList& texts,
                                            const std::atomic<bool>* stop);
    static void insert(std::vector<AddedNode>& tree, QStringView text);
    std::uint32_t childrenEnd(std::uint32_t node) const { return m_nodes[node + 1].firstChild; }
    void layOut(const std::vector<AddedNode>& tree);
    void linkFailures();
    std::uint32_t child(std::uint32_t node, char16_t unit) const;
    std::uint32_t next(std::uint32_t state, char16_t unit) const;

    const SecretWindows m_windows;
    std::vector<Node> m_nodes;
    std::array<std::uint32_t, 128> m_asciiRoot{};
};
