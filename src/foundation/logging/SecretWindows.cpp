/*
 * Builds the bit table and the short-window table that a SecretWindows answers from. tableFor
 * first counts every window of every text to size the table, then sets two bits for each window's
 * key. The constructor body then marks each short text's three-unit windows by the top 14 bits of
 * their first hash. It also keeps the length of the shortest long text, which stays 0 while none
 * is seen.
 */
#include "foundation/logging/SecretWindows.h"

#include <QStringView>

#include <algorithm>
#include <bit>

namespace {

// Two bits of a table of 16 bits a window keep all but one in seventy of the line's other windows
// from running the automaton; at least a few hundred bytes, at most half a megabyte.
constexpr std::uint64_t kBitsPerWindow = 16;
constexpr std::uint64_t kFewestBits = 4096;
constexpr std::uint64_t kMostBits = std::uint64_t{1} << 22;

bool isShort(const QString& text) {
    return text.size() <= SecretWindows::kLongestShort;
}

}  // namespace

SecretWindows::Table::Table(std::uint64_t windows) {
    // For 100 windows this gives 1600 bits, rounded up to 2048 and raised to 4096, so shift is 52
    // and a hash's top 12 bits pick the bit among 64 words.
    const std::uint64_t size =
        std::clamp(std::bit_ceil(windows * kBitsPerWindow), kFewestBits, kMostBits);
    shift = 64 - std::countr_zero(size);
    bits.assign(size / 64, 0);
}

void SecretWindows::Table::add(std::uint64_t key) {
    for (const std::uint64_t hash : {firstHash(key), secondHash(key)}) {
        const std::uint64_t bit = hash >> shift;
        bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

SecretWindows::Table SecretWindows::tableFor(const QStringList& texts) {
    std::uint64_t windows = 0;
    for (const QString& text : texts) {
        const qsizetype window = isShort(text) ? kShortWindow : kLongWindow;
        windows += static_cast<std::uint64_t>(text.size() - window + 1);
    }
    Table table(windows);
    for (const QString& text : texts) {
        const bool shortText = isShort(text);
        const char16_t* units = QStringView(text).utf16();
        for (qsizetype at = 0; at + kLongWindow <= text.size(); ++at) {
            const std::uint64_t key = longKey(units + at);
            table.add(shortText ? shortKey(key) : key);
        }
        if (shortText) {
            // A six-unit text gives windows at 0, 1 and 2 in the loop above and the one at 3 here,
            // four in all, as counted for the table's size.
            table.add(lastShortKey(units + text.size() - kShortWindow));
        }
    }
    return table;
}

SecretWindows::SecretWindows(const QStringList& texts) : m_table(tableFor(texts)) {
    for (const QString& text : texts) {
        if (!isShort(text)) {
            if (m_shortestLong == 0 || text.size() < m_shortestLong) {
                m_shortestLong = text.size();
            }
            continue;
        }
        m_hasShort = true;
        const char16_t* units = QStringView(text).utf16();
        for (qsizetype at = 0; at + kShortWindow <= text.size(); ++at) {
            const std::uint64_t key = lastShortKey(units + at);
            m_shortStarts[firstHash(key) >> (64 - kShortStartBits)] = 1;
        }
    }
}
