#pragma once

#include "foundation/logging/SecretAutomaton.h"

#include <QHash>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The forms of the values no automaton reads yet. Adding a form costs a step for each of its
// units; a line is read once, each place asked whether some form ends there: the last four units
// there give the lengths of the forms that end so, and a hash of the line's units of each length
// the forms that are those units, compared with the line only then, so forms that share their ends
// (a number's suffix, a domain) cost no more than others. The questions and comparisons read at
// most LineReader::kReadsPerCharacter units for each of the line's; past that, the rest of the line
// is hidden unread, from as far back as the longest form reaches.
class SecretIndex {
public:
    static constexpr qsizetype kWindow = SecretWindows::kLongWindow;

    // Each form of kShortestText units or more, until removed; the list is held meanwhile.
    void add(const std::shared_ptr<const QStringList>& forms);
    void remove(const QStringList* forms);
    bool isEmpty() const { return m_lists.isEmpty(); }
    // The units of the forms held.
    qsizetype units() const { return m_units; }

    // The runs [start, end) of the line the forms cover, in order, apart and not touching.
    SecretAutomaton::Spans spans(QStringView line) const;

private:
    // How many forms of a length end with a window.
    struct Length {
        qsizetype length = 0;
        qsizetype forms = 0;
    };
    static constexpr int kFilterBits = 16;

    // The bit of the filter a window of four units stands for.
    static std::uint64_t filterBit(std::uint64_t window) {
        return SecretWindows::firstHash(window) >> (64 - kFilterBits);
    }
    // The hash of `length` units whose prefixes' hashes are `before` and `after`.
    std::uint64_t hashOf(std::uint64_t before, std::uint64_t after, qsizetype length) const;
    void count(const QString& form, int change);

    QHash<const QStringList*, std::shared_ptr<const QStringList>> m_lists;
    QHash<std::uint64_t, std::vector<Length>> m_lengthsByEnd;
    QMultiHash<std::uint64_t, const QString*> m_byHash;
    // The hash's base to the power of each length up to the longest form's ever held.
    std::vector<std::uint64_t> m_powers{1};
    // How many forms of each length it holds, so that a line reads back only as far as the
    // longest of them reaches.
    std::map<qsizetype, qsizetype> m_formsOfLength;
    // A bit for each window some form ends with, asked before the look-up; a removed form's stays
    // until none is left.
    std::vector<std::uint64_t> m_filter = std::vector<std::uint64_t>((1U << kFilterBits) / 64);
    qsizetype m_units = 0;
};
