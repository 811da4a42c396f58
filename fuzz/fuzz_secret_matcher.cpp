// Texts and a line over a small alphabet, so that texts overlap, repeat and run into each other:
// the runs of hidden units that the matcher finds, and the index of values not yet built finds, are
// those a search for every text at every place finds, joined where they overlap or touch, whatever
// windows the one pass asked.
#include "FuzzSupport.h"

#include "foundation/logging/SecretIndex.h"
#include "foundation/logging/SecretMatcher.h"

#include <QString>
#include <QStringList>

#include <algorithm>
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

// 0xff ends a text; what follows the last is the line. Texts too long for the index's reads are
// left to the matcher.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList texts;
    QString text;
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] < 0xff) {
            text.append(unitOf(data[at]));
        } else {
            texts << std::exchange(text, QString());
        }
    }
    const QString& line = text;
    const Spans expected = searched(texts, line);
    if (SecretMatcher(texts).spans(line) != expected) {
        fuzz::violated("the matcher's runs differ from a search at every place");
    }
    SecretIndex index;
    index.add(std::make_shared<const QStringList>(texts));
    // Past its reads the index hides the rest of the line: more, never less.
    const Spans indexed = index.spans(line);
    const bool covers = std::ranges::all_of(expected, [&indexed](const auto& span) {
        return std::ranges::any_of(indexed, [&span](const auto& run) {
            return run.first <= span.first && span.second <= run.second;
        });
    });
    if (!covers || (indexed != expected && indexed.back().second != line.size())) {
        fuzz::violated("the index's runs differ from a search at every place");
    }
    return 0;
}
