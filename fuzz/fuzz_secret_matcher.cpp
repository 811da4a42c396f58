// Texts in a few automata and a line over a small alphabet, so that texts overlap, repeat and run
// into each other: the matcher's runs of hidden units are those a search for every text at every
// place finds, joined where they overlap or touch, whatever windows the one pass asked.
#include "FuzzSupport.h"

#include "foundation/logging/SecretMatcher.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

// A byte as a unit: a few letters most of the time, else a character outside ASCII.
QChar unitOf(std::uint8_t byte) {
    constexpr char16_t kUnits[] = u"ab%2F=aab\u79d8";
    return QChar(kUnits[byte % (std::size(kUnits) - 1)]);
}

Spans searched(const QStringList& texts, QStringView line) {
    std::vector<bool> covered(static_cast<size_t>(line.size()) + 1, false);
    for (const QString& text : texts) {
        if (text.size() < SecretMatcher::kShortestText) {
            continue;
        }
        for (qsizetype at = line.indexOf(text); at >= 0; at = line.indexOf(text, at + 1)) {
            std::fill_n(covered.begin() + at, text.size(), true);
        }
    }
    Spans spans;
    for (qsizetype at = 0; at < line.size(); ++at) {
        if (!covered[static_cast<size_t>(at)]) {
            continue;
        }
        const qsizetype start = at;
        while (covered[static_cast<size_t>(at)]) {
            ++at;
        }
        spans.emplace_back(start, at);
    }
    return spans;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startQuietly(argc, argv);
    return 0;
}

// 0xff ends a text, 0xfe a text and its automaton's; what follows the last is the line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<QStringList> groups(1);
    QString text;
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] < 0xfe) {
            text.append(unitOf(data[at]));
            continue;
        }
        groups.back() << std::exchange(text, QString());
        if (data[at] == 0xfe && groups.size() < SecretMatcher::kMostAutomata) {
            groups.emplace_back();
        }
    }
    SecretMatcher::Automata automata;
    QStringList parts;
    for (const QStringList& group : groups) {
        automata.push_back(std::make_shared<const SecretAutomaton>(group));
        parts << group;
    }
    const QString& line = text;
    const SecretMatcher matcher(std::move(automata));
    if (matcher.spans(line) != searched(parts, line)) {
        fuzz::violated("the matcher's runs differ from a search at every place");
    }
    return 0;
}
