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
    m_nodes.emplace_back();
    m_asciiRoot.fill(kNone);
    QStringList kept;
    qsizetype shortest = UINT16_MAX;
    for (const QString& text : texts) {
        if (text.size() >= kShortestText && text.size() <= UINT16_MAX) {
            insert(text);
            kept << text;
            shortest = std::min(shortest, text.size());
        }
    }
    m_stride = shortest + 1 - kWindow;
    indexEdges();
    linkFailures();
    fillWindows(kept);
}

void SecretMatcher::indexEdges() {
    m_edges.assign(std::bit_ceil(2 * m_nodes.size()), Edge{});
    m_edgeMask = m_edges.size() - 1;
    for (std::uint32_t parent = 0; parent < m_nodes.size(); ++parent) {
        for (std::uint32_t at = m_nodes[parent].firstChild; at != kNone;
             at = m_nodes[at].nextSibling) {
            const std::uint64_t key = edgeKey(parent, m_nodes[at].unit);
            size_t slot = (key * kGoldenRatio) >> 32 & m_edgeMask;
            while (m_edges[slot].key != 0) {
                slot = (slot + 1) & m_edgeMask;
            }
            m_edges[slot] = {key, at};
        }
    }
}

void SecretMatcher::insert(QStringView text) {
    std::uint32_t node = kRoot;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        std::uint32_t found = m_nodes[node].firstChild;
        while (found != kNone && m_nodes[found].unit != unit) {
            found = m_nodes[found].nextSibling;
        }
        if (found == kNone) {
            found = static_cast<std::uint32_t>(m_nodes.size());
            Node added;
            added.nextSibling = m_nodes[node].firstChild;
            added.unit = unit;
            added.depth = static_cast<std::uint16_t>(m_nodes[node].depth + 1);
            m_nodes.push_back(added);
            m_nodes[node].firstChild = found;
            if (node == kRoot && unit < m_asciiRoot.size()) {
                m_asciiRoot[unit] = found;
            }
        }
        node = found;
    }
    m_nodes[node].longest = static_cast<std::uint16_t>(text.size());
}

void SecretMatcher::linkFailures() {
    // Breadth first: a node's failure link is shallower, so it is linked before the node.
    std::vector<std::uint32_t> queue;
    queue.reserve(m_nodes.size());
    for (std::uint32_t at = m_nodes[kRoot].firstChild; at != kNone; at = m_nodes[at].nextSibling) {
        queue.push_back(at);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t parent = queue[head];
        for (std::uint32_t at = m_nodes[parent].firstChild; at != kNone;
             at = m_nodes[at].nextSibling) {
            std::uint32_t fallback = m_nodes[parent].fail;
            std::uint32_t target = child(fallback, m_nodes[at].unit);
            while (target == kNone && fallback != kRoot) {
                fallback = m_nodes[fallback].fail;
                target = child(fallback, m_nodes[at].unit);
            }
            Node& node = m_nodes[at];
            node.fail = target == kNone ? kRoot : target;
            node.longest = std::max(node.longest, m_nodes[node.fail].longest);
            queue.push_back(at);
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
    const std::uint64_t key = edgeKey(node, unit);
    for (size_t slot = (key * kGoldenRatio) >> 32 & m_edgeMask;; slot = (slot + 1) & m_edgeMask) {
        if (m_edges[slot].key == key) {
            return m_edges[slot].child;
        }
        if (m_edges[slot].key == 0) {
            return kNone;
        }
    }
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
                             qsizetype& reported) const {
    const char16_t* units = line.utf16();
    std::uint32_t state = kRoot;
    for (qsizetype at = from; at < line.size(); ++at) {
        state = next(state, units[at]);
        const Node& node = m_nodes[state];
        // What ends where an earlier run read was found by it.
        if (node.longest != 0 && at >= reported) {
            addSpan(spans, at + 1 - node.longest, at + 1);
        }
        // An occurrence that holds what is begun starts at or after it: the windows find it.
        if (const qsizetype begun = at + 1 - node.depth; begun > window) {
            reported = std::max(reported, at + 1);
            return begun;
        }
    }
    reported = line.size();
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
    // Every occurrence that starts before `read` or ends at or before `reported` is found.
    qsizetype read = 0;
    qsizetype reported = 0;
    for (qsizetype window = 0; window <= lastWindow;) {
        if (!mayStart(window)) {
            window += stride;
            continue;
        }
        // An occurrence whose first window this is starts at most stride - 1 units before it.
        if (mayHold(units + window)) {
            read = run(line, std::max(read, window - (stride - 1)), window, found, reported);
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
