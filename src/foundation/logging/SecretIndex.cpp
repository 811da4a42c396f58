/*
 * Indexes held forms so that one pass over a line finds where any of them occurs. add and remove
 * go through count, which keys each form by its last kWindow units and by a polynomial hash of all
 * its units. spans keeps the line's prefix hashes in a ring, asks at each end position the filter
 * bit and then the lengths of forms ending with those units, and compares text only where hashes
 * agree. m_lists holds the shared lists because m_byHash points at their strings.
 */
#include "foundation/logging/SecretIndex.h"

#include "foundation/logging/LineReader.h"

#include <algorithm>
#include <bit>
#include <utility>

// The rolling hash's base.
constexpr std::uint64_t kBase = 0x100000001b3;

// Subtracting the earlier prefix scaled by kBase to the length leaves the polynomial of the units
// between, modulo 2^64; adding firstHash of the length keeps apart texts that differ only by
// leading zero units.
std::uint64_t SecretIndex::hashOf(std::uint64_t before, std::uint64_t after,
                                  qsizetype length) const {
    return (after - before * m_powers[static_cast<size_t>(length)]) +
           SecretWindows::firstHash(static_cast<std::uint64_t>(length));
}

void SecretIndex::add(const std::shared_ptr<const QStringList>& forms) {
    if (!forms || m_lists.contains(forms.get())) {
        return;
    }
    m_lists.insert(forms.get(), forms);
    for (const QString& form : *forms) {
        count(form, 1);
    }
}

// The counts go down before the list leaves m_lists, which may drop the last reference to the
// strings being read.
void SecretIndex::remove(const QStringList* forms) {
    if (!m_lists.contains(forms)) {
        return;
    }
    for (const QString& form : *forms) {
        count(form, -1);
    }
    m_lists.remove(forms);
    // A filter bit may stand for other forms' windows too, so bits are cleared only when nothing
    // is held.
    if (m_lists.isEmpty()) {
        std::ranges::fill(m_filter, 0);
    }
}

void SecretIndex::count(const QString& form, int change) {
    if (form.size() < SecretWindows::kShortestText) {
        return;
    }
    const char16_t* units = QStringView(form).utf16();
    std::uint64_t hash = 0;
    for (qsizetype at = 0; at < form.size(); ++at) {
        hash = hash * kBase + units[at];
    }
    while (static_cast<qsizetype>(m_powers.size()) <= form.size()) {
        m_powers.push_back(m_powers.back() * kBase);
    }
    hash = hashOf(0, hash, form.size());
    const std::uint64_t window = SecretWindows::longKey(units + form.size() - kWindow);
    std::vector<Length>& lengths = m_lengthsByEnd[window];
    auto length = std::ranges::find(lengths, form.size(), &Length::length);
    if (change > 0) {
        length = length != lengths.end() ? length : lengths.insert(length, {form.size(), 0});
        m_byHash.insert(hash, &form);
        m_filter[filterBit(window) / 64] |= std::uint64_t{1} << (filterBit(window) % 64);
    } else {
        // Only the entry pointing at this list's string goes, so an equal form from another list
        // still matches.
        m_byHash.remove(hash, &form);
    }
    length->forms += change;
    if (length->forms == 0) {
        lengths.erase(length);
    }
    if (lengths.empty()) {
        m_lengthsByEnd.remove(window);
    }
    m_units += change * form.size();
    // A length whose count reaches zero leaves the map, so rbegin in spans gives the longest form
    // still held.
    if ((m_formsOfLength[form.size()] += change) == 0) {
        m_formsOfLength.erase(form.size());
    }
}

SecretAutomaton::Spans SecretIndex::spans(QStringView line) const {
    SecretAutomaton::Spans found;
    if (m_byHash.isEmpty() || line.size() < kWindow) {
        return found;
    }
    const char16_t* units = line.utf16();
    // The hashes of the line's prefixes, as far back as the longest form reaches: a ring, so that
    // a long line costs no memory of its length.
    const qsizetype longest = m_formsOfLength.rbegin()->first;
    // A power of two above longest, so prefix(start) is never overwritten before it is read:
    // longest 20 gives a ring of 32, and start lies at most 20 back from end.
    std::vector<std::uint64_t> prefixes(std::bit_ceil(static_cast<size_t>(longest) + 1));
    const size_t ring = prefixes.size() - 1;
    const auto prefix = [&prefixes, ring](qsizetype at) -> std::uint64_t& {
        return prefixes[static_cast<size_t>(at) & ring];
    };
    for (qsizetype at = 0; at < kWindow - 1; ++at) {
        prefix(at + 1) = prefix(at) * kBase + units[at];
    }
    qsizetype readsLeft = LineReader::kReadsPerCharacter * line.size();
    for (qsizetype end = kWindow; end <= line.size(); ++end) {
        prefix(end) = prefix(end - 1) * kBase + units[end - 1];
        const std::uint64_t window = SecretWindows::longKey(units + end - kWindow);
        const std::uint64_t bit = filterBit(window);
        if ((m_filter[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) {
            continue;
        }
        const auto lengths = m_lengthsByEnd.constFind(window);
        if (lengths == m_lengthsByEnd.cend()) {
            continue;
        }
        for (const Length& length : *lengths) {
            const qsizetype start = end - length.length;
            // Each length asked costs one read and each hash candidate compared costs its length,
            // against a budget of kReadsPerCharacter per unit of the line.
            if (start < 0 || --readsLeft < 0) {
                continue;
            }
            const std::uint64_t hash = hashOf(prefix(start), prefix(end), length.length);
            const auto [first, last] = m_byHash.equal_range(hash);
            for (auto form = first; form != last && (readsLeft -= length.length) >= 0; ++form) {
                if (line.sliced(start, length.length) == **form) {
                    found.emplace_back(start, end);
                    break;
                }
            }
        }
        if (readsLeft < 0) {
            // With the budget spent, everything from the longest form's reach back to the line's
            // end is hidden: longest 20 at end 50 hides [30, size).
            found.emplace_back(std::max(qsizetype{0}, end - longest), line.size());
            break;
        }
    }
    return SecretAutomaton::joined(std::move(found));
}
