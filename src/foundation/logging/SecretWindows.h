#pragma once

#include <QStringList>

#include <cstdint>
#include <cstring>
#include <vector>

// The windows of a line worth reading an automaton around: every run of four UTF-16 units of a
// set of texts, or of three for a text of at most kLongestShort units, two bits each of one table,
// a short window's first bit also in a small table of its own. An occurrence of a text longer than
// that holds one of its four-unit windows at every multiple of its length less three; one of a
// text of six units holds a three-unit window at every multiple of kShortStride.
class SecretWindows {
public:
    static constexpr qsizetype kShortestText = 6;
    static constexpr qsizetype kLongestShort = 10;
    static constexpr qsizetype kLongWindow = 4;
    static constexpr qsizetype kShortWindow = 3;
    static constexpr qsizetype kShortStride = kShortestText + 1 - kShortWindow;

    // The texts, each at least kShortestText units long.
    explicit SecretWindows(const QStringList& texts);
    SecretWindows(const SecretWindows&) = delete;
    SecretWindows& operator=(const SecretWindows&) = delete;

    // The four units at `at`, the first three of which make the short window there.
    static std::uint64_t longKey(const char16_t* at) {
        std::uint64_t key = 0;
        std::memcpy(&key, at, sizeof key);
        return key;
    }
    static std::uint64_t shortKey(std::uint64_t longKey) { return longKey << kUnitBits; }
    // Three units at the line's end, where four would read past it.
    static std::uint64_t lastShortKey(const char16_t* at) {
        std::uint64_t key = 0;
        std::memcpy(&key, at, kShortWindow * sizeof(char16_t));
        return shortKey(key);
    }
    // The first hash of a key, which most windows of a line fail, and the second.
    static std::uint64_t firstHash(std::uint64_t key) { return key * kFirstMultiplier; }
    static std::uint64_t secondHash(std::uint64_t key) { return key * kSecondMultiplier; }

    // Whether the window may start, or lie in, an occurrence: its first and its second hash.
    bool mayStart(std::uint64_t firstHash) const { return m_table.has(firstHash); }
    bool mayHold(std::uint64_t secondHash) const { return m_table.has(secondHash); }
    // The first question for a short window, of a small table of its own: most windows of a line
    // are short ones, and the few short texts fill little of it.
    bool mayStartShort(std::uint64_t firstHash) const {
        return m_shortStarts[firstHash >> (64 - kShortStartBits)] != 0;
    }

    // The length of the shortest text longer than kLongestShort; 0 when there is none.
    qsizetype shortestLong() const { return m_shortestLong; }
    bool hasShort() const { return m_hasShort; }

private:
    static constexpr int kUnitBits = 16;
    static constexpr std::uint64_t kFirstMultiplier = 0x9e3779b97f4a7c15;
    static constexpr std::uint64_t kSecondMultiplier = 0xc2b2ae3d27d4eb4f;

    struct Table {
        std::vector<std::uint64_t> bits;
        int shift = 64;

        explicit Table(std::uint64_t windows);
        void add(std::uint64_t key);
        bool has(std::uint64_t hash) const {
            const std::uint64_t bit = hash >> shift;
            return (bits[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
        }
    };

    static constexpr int kShortStartBits = 14;

    static Table tableFor(const QStringList& texts);

    // The long texts' windows and the short ones', told apart by their keys.
    Table m_table;
    std::vector<std::uint8_t> m_shortStarts = std::vector<std::uint8_t>(1U << kShortStartBits);
    qsizetype m_shortestLong = 0;
    bool m_hasShort = false;
};
