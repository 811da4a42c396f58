// Texts and a line over a small alphabet, so that texts overlap, repeat and run into each other:
// the matcher's runs of hidden units are those a search for every text at every place finds,
// joined where they overlap or touch, whatever windows the one pass asked.
#include "FuzzSupport.h"

#include "foundation/logging/SecretMatcher.h"

#include <QString>
#include <QStringList>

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

// 0xff ends a text; what follows the last is the line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList parts{QString()};
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == 0xff) {
            parts << QString();
        } else {
            parts.last().append(unitOf(data[at]));
        }
    }
    const QString line = parts.takeLast();
    const SecretMatcher matcher(parts);
    if (matcher.spans(line) != searched(parts, line)) {
        fuzz::violated("the matcher's runs differ from a search at every place");
    }
    return 0;
}
