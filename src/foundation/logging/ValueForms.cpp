#include "foundation/logging/ValueForms.h"

#include "foundation/logging/LogText.h"

#include <algorithm>

std::optional<LineCharacter> ValueForms::nextPiece(const LineReader& reader,
                                                   const LineCharacter& closing, qsizetype bound) {
    const QStringView text = reader.text();
    const qsizetype size = std::min(text.size(), bound);
    bool joined = false;
    qsizetype next = closing.end;
    for (bool plus = false; next < size && LogText::mayJoinPieces(text[next].unicode()); ++next) {
        const char16_t character = text[next].unicode();
        if (character == u'+' && plus) {
            break;
        }
        plus = plus || character == u'+';
        joined = joined || character == u'+' || LogText::isLineBreak(character);
    }
    if (!joined || next >= size) {
        return std::nullopt;
    }
    // Each piece takes the quote that suits it (`'a) '` then `"b'c"`).
    const LineCharacter opening = reader.at(next);
    return LogText::isQuote(opening.character) && opening.isEscapedAs(closing)
               ? std::optional(opening)
               : std::nullopt;
}

namespace {

// Python writes a call's arguments from a text, bytes, a structure, or a keyword with one of them
// or a number (`Token(raw='…', exp=3600)`).
bool opensArguments(QStringView text, qsizetype first, bool keyword) {
    static constexpr LogText::AsciiSet kOpening = LogText::asciiSet(u"\"'[{(");
    qsizetype word = first;
    while (word < text.size() && text[word].unicode() < 0x80 &&
           LogText::isWordCharacter(text[word])) {
        ++word;
    }
    if (word == text.size() || word == first) {
        return word < text.size() && LogText::holds(kOpening, text[word].unicode());
    }
    return LogText::isBytesPrefixAt(text, first) ||
           (keyword && text[word] == u'=' && word + 1 < text.size() &&
            (LogText::isDigit(text[word + 1]) || opensArguments(text, word + 1, false)));
}

}  // namespace

std::optional<qsizetype> ValueForms::typedContents(QStringView text, qsizetype start) {
    const qsizetype size = text.size();
    // A name starts with a letter; most values are turned down here.
    const char16_t first = start < size ? text[start].unicode() : 0;
    if (first != u'(' && ((first | 0x20) < u'a' || (first | 0x20) > u'z')) {
        return std::nullopt;
    }
    qsizetype p = start;
    while (p < size && text[p].unicode() < 0x80 && LogText::isWordCharacter(text[p])) {
        ++p;
    }
    if (p == size || (p == start && text[p] != u'(')) {
        return std::nullopt;
    }
    if (text[p] == u'(') {
        // A count before a collection's contents, or a call's arguments as Python writes them: a
        // text, bytes, a structure or a keyword first (`Token(raw='…')`). Any other word glued to
        // "(" is a value of its own (`none(expired, …`).
        qsizetype count = p + 1;
        while (count < size && LogText::isDigit(text[count])) {
            ++count;
        }
        if (count == p + 1 || count == size || text[count] != u')') {
            return opensArguments(text, p + 1, true) || text[p + 1] == u')' ? std::optional(p)
                                                                            : std::nullopt;
        }
        p = count + 1;
    }
    qsizetype bracket = p;
    while (bracket < size && LogText::isBlank(text[bracket].unicode())) {
        ++bracket;
    }
    if (bracket == p || bracket == size || (text[bracket] != u'{' && text[bracket] != u'[')) {
        return std::nullopt;
    }
    return bracket;
}
