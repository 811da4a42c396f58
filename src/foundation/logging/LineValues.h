#pragma once

#include "foundation/logging/LineQuotes.h"
#include "foundation/logging/LineReader.h"
#include "foundation/logging/LineTexts.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

// Where the values of a line start and end: an object or array to its close, a text to its closing
// quote (LineQuotes) or its last piece's, bytes' too, an unquoted value to a delimiter, a form's to
// "&" or a blank, a header's to its line's end; a type's name with its contents as an object. What
// a look forward finds is kept. A text, object or array that never closes ends at its line's end; a
// bracket that ends a text ("unexpected token: {") opens none, and no value of a key without quotes
// of its own inside a text runs past that text's close (LineTexts).
class LineValues {
public:
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype size() const { return end - start; }
    };
    enum class Kind { none, quoted, bare, structure };
    struct Value {
        Kind kind = Kind::none;
        Span content;
        qsizetype end = 0;
        // The quote that opened it, or its key's for a value not quoted.
        LineCharacter quote;
        // Nothing of it lies at or after here: the closing quote of a text around its key.
        qsizetype bound = std::numeric_limits<qsizetype>::max();
    };
    // What an object or array is read as: texts, words, its brackets and the characters between.
    struct Piece {
        enum class Kind { text, word, opening, closing, other };
        Kind kind = Kind::other;
        // A text's content, a word, a bracket; the piece ends at `end`.
        Span span;
        qsizetype end = 0;
    };

    explicit LineValues(const LineReader& reader);

    const LineReader& reader() const { return m_reader; }
    LineQuotes& quotes() { return m_quotes; }

    // The value after a separator ending at `after`, URL-escaped `level` times. `separator`: ":",
    // "=" (a form's), ">" for a hash's "=>", null for a header's, which after "=" is a `member`'s
    // and ends as a map's member does (`{Authorization=Bearer eyJ…, status=true}`). A value of a
    // key that starts at `keyStart` (none: -1) ends at the latest at the close of a quoted text
    // around it.
    Value at(qsizetype after, const LineCharacter& keyQuote, QChar separator, int level,
             qsizetype keyStart = -1, bool member = false);
    // A text to the quote that closes it, one between backticks to its close (LineQuotes), or to
    // its line's end; before `bound`.
    Value quoted(const LineCharacter& opening, bool mayBeKey,
                 qsizetype bound = std::numeric_limits<qsizetype>::max());
    // After a whole phone or ID-card number ending at `after`, the next one of a list ("、", "/",
    // blanks…); an empty span where the next is none.
    Span followingNumber(qsizetype after, int level);
    Piece pieceAt(qsizetype position);
    // Where the object or array at `start` ends: after its closing bracket, or at its line's end;
    // one after its type's name (`Token { … }`, `bytearray(b'…')`) likewise, a call's arguments
    // after the ")" that closes them, before `bound`.
    qsizetype structureEnd(qsizetype start, qsizetype bound);
    // Past blanks, and line breaks too where `acrossLines`.
    qsizetype blanksFrom(qsizetype position, int form, bool acrossLines = false) const;
    qsizetype lineEnd(qsizetype from) { return m_quotes.lineEnd(from); }
    // Where the innermost text that holds `from` to `to` closes: its closing quote's start, or the
    // text's size for none. Asked in the line's order.
    qsizetype textEnd(qsizetype from, qsizetype to) {
        const std::optional<LineCharacter> closing = m_texts.closingAround(from, to);
        return closing ? closing->start : m_text.size();
    }
    // Where an element's text ends: the next "<" escaped no deeper than its ">", or its line's end.
    qsizetype elementTextEnd(qsizetype from, int depth) {
        return m_elementTextEnd[std::min(depth, LineReader::kDeepestUrlLevel)].from(from);
    }
    // The next ":" or "=", also written with URL escapes.
    qsizetype nextSeparator(qsizetype from) { return m_separator.from(from); }

private:
    // The first position at or after a start where a test holds. Starts come in the line's order,
    // so an answer still ahead of the next start is its answer too: no character is tested twice.
    struct NextWhere {
        const LineReader* reader = nullptr;
        bool (*test)(const LineReader& reader, qsizetype position, int depth) = nullptr;
        int depth = 0;
        qsizetype start = -1;
        qsizetype found = -1;

        // The position, or the text's size where the test holds nowhere after `at`.
        qsizetype from(qsizetype at) {
            if (at < start || at > found) {
                const qsizetype size = reader->text().size();
                for (found = at; found < size && !test(*reader, found, depth);) {
                    ++found;
                }
            }
            start = at;
            return found;
        }
    };
    // One cursor for each depth of escapes, the plain one first.
    using Cursors = std::array<NextWhere, LineReader::kDeepestUrlLevel + 1>;
    // The brackets an object read to the line's end without closing met, and where each closed.
    struct Bracket {
        qsizetype position = 0;
        qsizetype end = -1;
    };
    struct Number {
        qsizetype end = 0;
        bool whole = false;
        bool personal = false;
    };
    // A group of a number as the reader reads it, where it ends, whether it is one of a number.
    static constexpr qsizetype kLongestGroup = 24;
    struct Group {
        QVarLengthArray<char16_t, kLongestGroup> text;
        qsizetype end = 0;
        bool number = true;
    };
    // Where a value starts, after what separator of what key, and its first character.
    struct ValueStart {
        qsizetype after = 0;
        LineCharacter keyQuote;
        QChar separator;
        int level = 0;
        qsizetype keyStart = -1;
        qsizetype start = 0;
        LineCharacter first;
        bool member = false;
    };
    Value none(const ValueStart& value);
    qsizetype textAroundKeyEnd(const ValueStart& value);
    Value openedAt(const ValueStart& value);
    Value structureTo(const ValueStart& value, qsizetype close);
    std::optional<Value> typedAt(const ValueStart& value);
    Value unquotedAt(const ValueStart& value);
    qsizetype credentialEnd(const ValueStart& value, qsizetype schemeEnd, NextWhere& ends);
    Cursors cursors(bool (*test)(const LineReader&, qsizetype, int)) const;
    Group groupAt(qsizetype start, qsizetype end, int form) const;
    Number digitGroups(qsizetype start, qsizetype end, NextWhere& ends, int form) const;
    qsizetype headerEnd(qsizetype start, int level, bool member);
    bool hasSchemeParameters(qsizetype start, int level);
    // The next apostrophe or URL escape at or after `from`, or the text's size; kept as NextWhere
    // keeps its answer.
    qsizetype nextApostropheOrEscape(qsizetype from);
    LineCharacter parameterClose(const LineCharacter& opening) const;
    bool endsText(const LineCharacter& bracket);
    bool isApostrophe(qsizetype position) const;
    Value quotedText(const LineCharacter& opening, qsizetype bound);
    qsizetype argumentsEnd(qsizetype start, qsizetype bound);

    const LineReader& m_reader;
    QStringView m_text;
    LineQuotes m_quotes;
    LineTexts m_texts;
    Cursors m_bareEnd;
    Cursors m_formEnd;
    // The last header's value: a header inside it ends where it does.
    Span m_header{-1, -1};
    Cursors m_elementTextEnd;
    NextWhere m_separator;
    // Where the last look for the next apostrophe or URL escape started, and what it found: an
    // unquoted value may hold the quote that closes a text around its key only where it holds one
    // (a form's value, a quote escaped deeper than the value).
    Span m_apostropheOrEscape{-1, -1};
    // The latest call's arguments read, from its "(" (argumentsEnd).
    Span m_arguments{-1, -1};
    // Of the last object read to the text's end without closing, in the order of the line.
    std::vector<Bracket> m_openBrackets;
};
