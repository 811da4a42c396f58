#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Finds every occurrence of a set of texts, each at least kShortestText UTF-16 units long, in one
// pass over a line, in time linear in its length however the texts overlap (an Aho–Corasick
// automaton). Any such occurrence holds one of the line's windows of four units that start at a
// multiple of the shortest text's length less three, so the pass asks only those of a table of
// every four units the texts hold,
// and runs the automaton from two units before a window the table knows until what it has begun
// to match no longer holds that window. Immutable once built: safe to share between threads.
class SecretMatcher {
public:
    static constexpr qsizetype kShortestText = 6;

    // Texts shorter than kShortestText or longer than 65,535 units are left out.
    explicit SecretMatcher(const QStringList& texts);

    // The line with each run of occurrences read "***"; the same string when it holds none.
    QString hidden(const QString& line) const;
    // The runs [start, end) of the line that occurrences cover, in order, apart and not touching.
    std::vector<std::pair<qsizetype, qsizetype>> spans(QStringView line) const;

    qsizetype nodeCount() const { return static_cast<qsizetype>(m_nodes.size()); }

private:
    static constexpr std::uint32_t kRoot = 0;
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static constexpr int kWindow = 4;

    // Breadth first: a node's children lie together, in the order of their units.
    struct Node {
        std::uint32_t firstChild = 0;
        std::uint32_t children = 0;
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

    static void insert(std::vector<AddedNode>& tree, QStringView text);
    void layOut(const std::vector<AddedNode>& tree);
    void linkFailures();
    void fillWindows(const QStringList& texts);
    std::uint32_t child(std::uint32_t node, char16_t unit) const;
    std::uint32_t next(std::uint32_t state, char16_t unit) const;
    bool mayHold(const char16_t* window) const;
    // Where the automaton stopped reading a line, and in what state: no unit is read twice.
    struct Cursor {
        qsizetype next = 0;
        std::uint32_t state = kRoot;
    };

    // Runs the automaton from `from`, adding what it finds, until what it has begun to match
    // starts after `window`; answers where that starts.
    qsizetype run(QStringView line, qsizetype from, qsizetype window,
                  std::vector<std::pair<qsizetype, qsizetype>>& spans, Cursor& cursor) const;

    std::vector<Node> m_nodes;
    std::array<std::uint32_t, 128> m_asciiRoot{};
    std::vector<std::uint64_t> m_windows;
    int m_windowShift = 64;
    // Every occurrence, at least as long as the shortest text, holds a window that starts at a
    // multiple of this.
    qsizetype m_stride = kShortestText + 1 - kWindow;
};
