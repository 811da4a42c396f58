#include "foundation/logging/SecretMatcher.h"

#include "foundation/logging/LogText.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

constexpr std::uint64_t kGoldenRatio = 0x9e3779b97f4a7c15;
constexpr std::uint64_t kSecondMultiplier = 0xc2b2ae3d27d4eb4f;
// Two bits of a table of 16 bits a window keep all but one in seventy of the line's other windows
// from running the automaton; at least a few hundred bytes, at most half a megabyte.
constexpr std::uint64_t kBitsPerWindow = 16;
constexpr std::uint64_t kFewestBits = 4096;
constexpr std::uint64_t kMostBits = std::uint64_t{1} << 22;

// Occurrences are added in the order they end; one that starts before the last run's end joins it,
// and may reach back over runs before that.
void addSpan(Spans& spans, qsizetype start, qsizetype end) {
    while (!spans.empty() && start <= spans.back().second) {
        start = std::min(start, spans.back().first);
        spans.pop_back();
    }
    spans.emplace_back(start, end);
}

}  // namespace

SecretMatcher::SecretMatcher(const QStringList& texts) {
    m_asciiRoot.fill(kNone);
    std::vector<AddedNode> tree(1);
    QStringList kept;
    qsizetype shortest = UINT16_MAX;
    for (const QString& text : texts) {
        if (text.size() >= kShortestText && text.size() <= UINT16_MAX) {
            insert(tree, text);
            kept << text;
            shortest = std::min(shortest, text.size());
        }
    }
    m_stride = shortest + 1 - kWindow;
    layOut(tree);
    linkFailures();
    fillWindows(kept);
}

void SecretMatcher::insert(std::vector<AddedNode>& tree, QStringView text) {
    std::uint32_t node = kRoot;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        std::uint32_t found = tree[node].firstChild;
        while (found != kNone && tree[found].unit != unit) {
            found = tree[found].nextSibling;
        }
        if (found == kNone) {
            found = static_cast<std::uint32_t>(tree.size());
            AddedNode added;
            added.nextSibling = tree[node].firstChild;
            added.unit = unit;
            tree.push_back(added);
            tree[node].firstChild = found;
        }
        node = found;
    }
    tree[node].longest = static_cast<std::uint16_t>(text.size());
}

void SecretMatcher::layOut(const std::vector<AddedNode>& tree) {
    m_nodes.assign(tree.size(), Node{});
    // The added node each node is, breadth first.
    std::vector<std::uint32_t> order{kRoot};
    order.reserve(tree.size());
    std::vector<std::uint32_t> children;
    for (size_t at = 0; at < order.size(); ++at) {
        children.clear();
        for (std::uint32_t added = tree[order[at]].firstChild; added != kNone;
             added = tree[added].nextSibling) {
            children.push_back(added);
        }
        std::ranges::sort(children, {}, [&tree](std::uint32_t added) { return tree[added].unit; });
        Node& node = m_nodes[at];
        node.firstChild = static_cast<std::uint32_t>(order.size());
        node.children = static_cast<std::uint32_t>(children.size());
        for (const std::uint32_t added : children) {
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
}

void SecretMatcher::linkFailures() {
    // Breadth first: a node's failure link is shallower, so it is linked before the node.
    for (std::uint32_t parent = 0; parent < m_nodes.size(); ++parent) {
        const std::uint32_t end = m_nodes[parent].firstChild + m_nodes[parent].children;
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

void SecretMatcher::fillWindows(const QStringList& texts) {
    std::uint64_t windows = 0;
    for (const QString& text : texts) {
        windows += static_cast<std::uint64_t>(text.size() - kWindow + 1);
    }
    const std::uint64_t bits =
        std::clamp(std::bit_ceil(windows * kBitsPerWindow), kFewestBits, kMostBits);
    m_windowShift = 64 - std::countr_zero(bits);
    m_windows.assign(bits / 64, 0);
    for (const QString& text : texts) {
        const char16_t* units = QStringView(text).utf16();
        for (qsizetype at = 0; at + kWindow <= text.size(); ++at) {
            std::uint64_t window = 0;
            std::memcpy(&window, units + at, sizeof window);
            for (const std::uint64_t multiplier : {kGoldenRatio, kSecondMultiplier}) {
                const std::uint64_t bit = (window * multiplier) >> m_windowShift;
                m_windows[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    }
}

inline std::uint32_t SecretMatcher::child(std::uint32_t node, char16_t unit) const {
    if (node == kRoot && unit < m_asciiRoot.size()) {
        return m_asciiRoot[unit];
    }
    const Node* first = m_nodes.data() + m_nodes[node].firstChild;
    const Node* end = first + m_nodes[node].children;
    constexpr std::uint32_t kFewChildren = 8;
    if (m_nodes[node].children > kFewChildren) {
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

inline std::uint32_t SecretMatcher::next(std::uint32_t state, char16_t unit) const {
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

inline bool SecretMatcher::mayHold(const char16_t* window) const {
    std::uint64_t units = 0;
    std::memcpy(&units, window, sizeof units);
    const auto holds = [this, units](std::uint64_t multiplier) {
        const std::uint64_t bit = (units * multiplier) >> m_windowShift;
        return ((m_windows[bit / 64] >> (bit % 64)) & 1) != 0;
    };
    return holds(kGoldenRatio) && holds(kSecondMultiplier);
}

qsizetype SecretMatcher::run(QStringView line, qsizetype from, qsizetype window, Spans& spans,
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

Spans SecretMatcher::spans(QStringView line) const {
    Spans found;
    if (m_nodes.size() == 1 || line.size() < kWindow) {
        return found;
    }
    const char16_t* units = line.utf16();
    const std::uint64_t* table = m_windows.data();
    const int shift = m_windowShift;
    const qsizetype stride = m_stride;
    // The first of the two bits: most windows of a line fail it.
    const auto mayStart = [units, table, shift](qsizetype window) {
        std::uint64_t four = 0;
        std::memcpy(&four, units + window, sizeof four);
        const std::uint64_t bit = (four * kGoldenRatio) >> shift;
        return (table[bit / 64] >> (bit % 64) & 1) != 0;
    };
    const qsizetype lastWindow = line.size() - kWindow;
    // Every occurrence that starts before here is found.
    qsizetype read = 0;
    Cursor cursor;
    for (qsizetype window = 0; window <= lastWindow;) {
        if (!mayStart(window)) {
            window += stride;
            continue;
        }
        // An occurrence whose first window this is starts at most stride - 1 units before it.
        if (mayHold(units + window)) {
            read = run(line, std::max(read, window - (stride - 1)), window, found, cursor);
        }
        window = std::max(window + stride, (read + stride - 1) / stride * stride);
    }
    return found;
}

QString SecretMatcher::hidden(const QString& line) const {
    const Spans found = spans(line);
    if (found.empty()) {
        return line;
    }
    QString shown;
    shown.reserve(line.size());
    qsizetype copied = 0;
    for (const auto& [start, end] : found) {
        shown.append(QStringView(line).sliced(copied, start - copied));
        shown.append(LogText::kMask);
        copied = end;
    }
    shown.append(QStringView(line).sliced(copied));
    return shown;
}
