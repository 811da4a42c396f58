#pragma once

#include "foundation/logging/LineQuotes.h"
#include "foundation/logging/LineReader.h"

#include <optional>
#include <vector>

// Which quoted texts of a message hold a position, read from the message's start. A text opens at a
// quote with no letter or digit right before it but bytes' "b" (so neither `don't` nor `users'`
// opens one, `b'…'` does) and closes where LineQuotes closes it; one that does not close opens
// none. A text between backticks closes at the next backtick on its line, and no quote inside it
// opens a text. Inside a text, a quote written deeper (`\"`, `%22` or `\u0022` inside `"…"`) opens
// a text of its own, as JSON text inside JSON text writes it. Positions are asked in the message's
// order, so each character is read once.
class LineTexts {
public:
    LineTexts(const LineReader& reader, LineQuotes& quotes)
        : m_reader(reader), m_text(reader.text()), m_quotes(quotes) {}

    // The closing quote of the innermost text that holds both `from` and `to`; none where no text
    // does, or where `from` lies behind a position asked before and outside the texts open there.
    std::optional<LineCharacter> closingAround(qsizetype from, qsizetype to);

private:
    struct Text {
        LineCharacter opening;
        LineCharacter closing;
    };

    void readTo(qsizetype position);
    qsizetype nextQuote(qsizetype from, qsizetype to) const;
    bool opensText(const LineCharacter& quote) const;

    const LineReader& m_reader;
    QStringView m_text;
    LineQuotes& m_quotes;
    // The texts that hold `m_readTo`, the outermost first.
    std::vector<Text> m_open;
    qsizetype m_readTo = 0;
};
