#include "foundation/logging/SecretAutomaton.h"

#include <algorithm>

namespace {

// Occurrences are added in the order they end; one that starts before the last run's end joins it,
// and may reach back over runs before that.
void addSpan(SecretAutomaton::Spans& spans, qsizetype start, qsizetype end) {
    while (!spans.empty() && start <= spans.back().second) {
        start = std::min(start, spans.back().first);
        spans.pop_back();
    }
    spans.emplace_back(start, end);
}

bool isKept(const QString& text) {
    return text.size() >= SecretWindows::kShortestText && text.size() <= UINT16_MAX;
}

QStringList kept(const QStringList& texts) {
    QStringList kept;
    std::ranges::copy_if(texts, std::back_inserter(kept), isKept);
    return kept;
}

}  // namespace

SecretAutomaton::Spans SecretAutomaton::joined(Spans spans) {
    std::ranges::sort(spans);
    Spans joined;
    for (const auto& [start, end] : spans) {
        if (!joined.empty() && start <= joined.back().second) {
            joined.back().second = std::max(joined.back().second, end);
        } else {
            joined.emplace_back(start, end);
        }
    }
    return joined;
}

SecretAutomaton::SecretAutomaton(const QStringList& texts, const std::atomic<bool>* stop)
    : m_windows(kept(texts)) {
    m_asciiRoot.fill(kNone);
    // The tree is let go of before the failures are linked: with the nodes, most of the memory.
    layOut(addedTree(texts, stop));
    linkFailures();
}

std::vector<SecretAutomaton::AddedNode> SecretAutomaton::addedTree(const QStringList& texts,
                                                                   const std::atomic<bool>* stop) {
    // At most a node for each unit: reserved, not touched, so the tree never moves as it grows.
    qsizetype units = 1;
    for (const QString& text : texts) {
        units += isKept(text) ? text.size() : 0;
    }
    std::vector<AddedNode> tree(1);
    tree.reserve(static_cast<size_t>(units));
    for (const QString& text : texts) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            tree.resize(1);
            break;
        }
        if (isKept(text)) {
            insert(tree, text);
        }
    }
    return tree;
}

void SecretAutomaton::insert(std::vector<AddedNode>& tree, QStringView text) {
    std::uint32_t node = kRoot;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        // Children in the order of their units: the unit's child is before the first greater one.
        std::uint32_t before = kNone;
        std::uint32_t found = tree[node].firstChild;
        while (found != kNone && tree[found].unit < unit) {
            before = found;
            found = tree[found].nextSibling;
        }
        if (found == kNone || tree[found].unit != unit) {
            AddedNode added;
            added.nextSibling = found;
            added.unit = unit;
            found = static_cast<std::uint32_t>(tree.size());
            tree.push_back(added);
            (before == kNone ? tree[node].firstChild : tree[before].nextSibling) = found;
        }
        node = found;
    }
    tree[node].longest = static_cast<std::uint16_t>(text.size());
}

void SecretAutomaton::layOut(const std::vector<AddedNode>& tree) {
    m_nodes.assign(tree.size() + 1, Node{});
    // The added node each node is, breadth first.
    std::vector<std::uint32_t> order{kRoot};
    order.reserve(tree.size());
    for (size_t at = 0; at < order.size(); ++at) {
        Node& node = m_nodes[at];
        node.firstChild = static_cast<std::uint32_t>(order.size());
        for (std::uint32_t added = tree[order[at]].firstChild; added != kNone;
             added = tree[added].nextSibling) {
            Node& laid = m_nodes[order.size()];
            laid.unit = tree[added].unit;
            laid.depth = static_cast<std::uint16_t>(node.depth + 1);
            laid.longest = tree[added].longest;
            if (at == kRoot && laid.unit < m_asciiRoot.size()) {
                m_asciiRoot[laid.unit] = static_cast<std::uint32_t>(order.size());
            }
            order.push_back(added);
        }
    }
    m_nodes.back().firstChild = static_cast<std::uint32_t>(order.size());
}

void SecretAutomaton::linkFailures() {
    // Breadth first: a node's failure link is shallower, so it is linked before the node.
    for (std::uint32_t parent = 0; parent + 1 < m_nodes.size(); ++parent) {
        const std::uint32_t end = childrenEnd(parent);
        for (std::uint32_t at = m_nodes[parent].firstChild; at < end; ++at) {
            Node& node = m_nodes[at];
            std::uint32_t target = kNone;
            for (std::uint32_t fallback = m_nodes[parent].fail; parent != kRoot;
                 fallback = m_nodes[fallback].fail) {
                target = child(fallback, node.unit);
                if (target != kNone || fallback == kRoot) {
                    break;
                }
            }
            node.fail = target == kNone ? kRoot : target;
            node.longest = std::max(node.longest, m_nodes[node.fail].longest);
        }
    }
}

inline std::uint32_t SecretAutomaton::child(std::uint32_t node, char16_t unit) const {
    if (node == kRoot && unit < m_asciiRoot.size()) {
        return m_asciiRoot[unit];
    }
    const Node* first = m_nodes.data() + m_nodes[node].firstChild;
    const Node* end = m_nodes.data() + childrenEnd(node);
    constexpr std::uint32_t kFewChildren = 8;
    if (end - first > kFewChildren) {
        first = std::lower_bound(
            first, end, unit, [](const Node& laid, char16_t sought) { return laid.unit < sought; });
    }
    for (; first != end && first->unit <= unit; ++first) {
        if (first->unit == unit) {
            return static_cast<std::uint32_t>(first - m_nodes.data());
        }
    }
    return kNone;
}

inline std::uint32_t SecretAutomaton::next(std::uint32_t state, char16_t unit) const {
    for (;;) {
        const std::uint32_t found = child(state, unit);
        if (found != kNone) {
            return found;
        }
        if (state == kRoot) {
            return kRoot;
        }
        state = m_nodes[state].fail;
    }
}

qsizetype SecretAutomaton::run(QStringView line, qsizetype from, qsizetype window, Spans& spans,
                               Cursor& cursor) const {
    const char16_t* units = line.utf16();
    // Read on where the last run stopped if it read past `from`: what it began holds no less.
    qsizetype at = std::max(from, cursor.next);
    std::uint32_t state = from <= cursor.next ? cursor.state : kRoot;
    for (; at < line.size(); ++at) {
        state = next(state, units[at]);
        const Node& node = m_nodes[state];
        if (node.longest != 0) {
            addSpan(spans, at + 1 - node.longest, at + 1);
        }
        // An occurrence that holds what is begun starts at or after it: the windows find it.
        if (const qsizetype begun = at + 1 - node.depth; begun > window) {
            cursor = {at + 1, state};
            return begun;
        }
    }
    cursor = {line.size(), state};
    return line.size();
}
