#include "foundation/logging/LineTexts.h"

#include "foundation/logging/LogText.h"

std::optional<LineCharacter> LineTexts::closingAround(qsizetype from, qsizetype to) {
    if (from >= m_readTo) {
        readTo(from);
    }
    for (auto text = m_open.rbegin(); text != m_open.rend(); ++text) {
        if (text->opening.end <= from && text->closing.start >= to) {
            return text->closing;
        }
    }
    return std::nullopt;
}

void LineTexts::readTo(qsizetype position) {
    for (;;) {
        const qsizetype limit = m_open.empty() ? m_text.size() : m_open.back().closing.start;
        if (limit < position) {
            // What lies inside the innermost text before its close opens nothing that holds
            // `position`.
            m_readTo = std::max(m_readTo, m_open.back().closing.end);
            m_open.pop_back();
            continue;
        }
        const qsizetype at = nextQuote(m_readTo, position);
        if (at == position) {
            m_readTo = std::max(m_readTo, position);
            return;
        }
        const LineCharacter quote = m_reader.at(at);
        m_readTo = quote.end;
        if (quote.character == u'`') {
            // A text between backticks, outside any other, holds no text of its own.
            const std::optional<LineCharacter> closing =
                m_open.empty() ? m_quotes.closingBacktick(quote) : std::nullopt;
            if (closing) {
                m_open.push_back(Text{quote, *closing});
            }
            continue;
        }
        if (quote.end > limit || !opensText(quote)) {
            continue;
        }
        const std::optional<LineCharacter> closing = m_quotes.closing(quote, true);
        if (closing && closing->start >= quote.end && closing->end <= limit) {
            m_open.push_back(Text{quote, *closing});
        }
    }
}

// The next quote at or after `from`, in any writing the reader knows, or `to`.
qsizetype LineTexts::nextQuote(qsizetype from, qsizetype to) const {
    for (qsizetype p = from; p < to; ++p) {
        const char16_t character = m_text[p].unicode();
        if (LogText::isQuote(character) || character == u'`') {
            return p;
        }
        if (LineReader::mayStartEscape(character)) {
            const LineCharacter read = m_reader.at(p);
            if (LogText::isQuote(read.character)) {
                return p;
            }
            p = read.end - 1;
        }
    }
    return to;
}

// Outside texts any quote may open one; inside a text, only one written deeper than its own.
bool LineTexts::opensText(const LineCharacter& quote) const {
    if (!LogText::isQuote(quote.character) ||
        (!m_open.empty() && quote.depth() <= m_open.back().opening.depth())) {
        return false;
    }
    return quote.start == 0 ||
           !QChar(m_reader.before(quote.start, 0).character).isLetterOrNumber() ||
           LogText::isBytesPrefixAt(m_text, quote.start - 1);
}
