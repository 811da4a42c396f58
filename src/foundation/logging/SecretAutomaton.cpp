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
    return text.size() >= SecretWindows::kShortestText &&
           text.size() <= SecretAutomaton::kLongestText;
}

QStringList kept(const QStringList& texts) {
    QStringList kept;
    std::ranges::copy_if(texts, std::back_inserter(kept), isKept);
    return kept;
}

// The texts in the order of their units, each once: those that share a node's units lie together.
std::vector<std::u16string_view> sorted(const QStringList& texts) {
    std::vector<std::u16string_view> sorted;
    sorted.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts) {
        sorted.emplace_back(QStringView(text).utf16(), static_cast<size_t>(text.size()));
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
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
    if (!layOut(sorted(kept(texts)), stop)) {
        // A root with no children, which reads none.
        m_nodes = {Node{.firstChild = 1}, Node{.firstChild = 1}};
        m_asciiRoot.fill(kNone);
        return;
    }
    linkFailures();
}

bool SecretAutomaton::layOut(const std::vector<std::u16string_view>& texts,
                             const std::atomic<bool>* stop) {
    size_t units = 1;
    for (const std::u16string_view text : texts) {
        units += text.size();
    }
    // At most a node for each unit, and the one that ends the last node's children.
    m_nodes.reserve(units + 1);
    m_nodes.emplace_back();
    std::vector<Range> level{{0, static_cast<std::uint32_t>(texts.size())}};
    std::vector<Range> below;
    // The nodes of a level are laid out in order, each one's children after the level's last.
    for (std::uint32_t first = kRoot; !level.empty();) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            return false;
        }
        below.clear();
        for (std::uint32_t at = 0; at < level.size(); ++at) {
            addChildren(first + at, level[at], texts, below);
        }
        first += static_cast<std::uint32_t>(level.size());
        level.swap(below);
    }
    m_nodes.push_back(Node{.firstChild = static_cast<std::uint32_t>(m_nodes.size())});
    return true;
}

void SecretAutomaton::addChildren(std::uint32_t node, Range range,
                                  const std::vector<std::u16string_view>& texts,
                                  std::vector<Range>& below) {
    const size_t depth = m_nodes[node].depth;
    m_nodes[node].firstChild = static_cast<std::uint32_t>(m_nodes.size());
    // The text that ends here, if one does, sorts before those that go on.
    if (range.begin < range.end && texts[range.begin].size() == depth) {
        m_nodes[node].longest = depth;
        ++range.begin;
    }
    while (range.begin < range.end) {
        const char16_t unit = texts[range.begin][depth];
        Range child{range.begin, range.begin + 1};
        while (child.end < range.end && texts[child.end][depth] == unit) {
            ++child.end;
        }
        if (node == kRoot && unit < m_asciiRoot.size()) {
            m_asciiRoot[unit] = static_cast<std::uint32_t>(m_nodes.size());
        }
        m_nodes.push_back(Node{.unit = unit, .depth = depth + 1});
        below.push_back(child);
        range.begin = child.end;
    }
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
            node.longest = std::max<std::uint64_t>(node.longest, m_nodes[node.fail].longest);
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
        if (const auto longest = static_cast<qsizetype>(node.longest); longest != 0) {
            addSpan(spans, at + 1 - longest, at + 1);
        }
        // An occurrence that holds what is begun starts at or after it: the windows find it.
        if (const qsizetype begun = at + 1 - static_cast<qsizetype>(node.depth); begun > window) {
            cursor = {at + 1, state};
            return begun;
        }
    }
    cursor = {line.size(), state};
    return line.size();
}
