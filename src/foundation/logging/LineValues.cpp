#include "foundation/logging/LineValues.h"

#include "foundation/logging/DigitGroups.h"
#include "foundation/logging/LogText.h"
#include "foundation/logging/ValueForms.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr int kPhoneDigits = DigitGroups::kMobileDigits;
constexpr int kLongestCountryCode = 3;
constexpr int kIdCardCharacters = DigitGroups::kIdCardCharacters;

// Where a value after a separator escaped `level` times ends (an unquoted one's delimiters, or a
// form's): also at a delimiter so escaped.
template <bool (*ends)(QChar)>
bool endsValueAt(const LineReader& reader, qsizetype position, int level) {
    if (ends(reader.text()[position])) {
        return true;
    }
    const LineCharacter read = reader.urlAt(position);
    return read.urlLevel > 0 && read.urlLevel <= level && read.character < 0x80 &&
           ends(QChar(read.character));
}

// Where an element's text ends when its ">" was escaped `depth` times. Inside a run of backslashes
// the reader reads from the run's first.
bool endsElementTextAt(const LineReader& reader, qsizetype position, int depth) {
    const QStringView text = reader.text();
    if (LogText::isLineBreak(text[position])) {
        return true;
    }
    if (position > 0 && text[position - 1] == LineReader::kBackslash) {
        return false;
    }
    const LineCharacter read = reader.at(position);
    return read.character == u'<' && read.depth() <= depth;
}

}  // namespace

LineValues::LineValues(const LineReader& reader)
    : m_reader(reader),
      m_text(reader.text()),
      m_quotes(reader),
      m_texts(reader, m_quotes),
      m_bareEnd(cursors(endsValueAt<LogText::endsBareValue>)),
      m_formEnd(cursors(endsValueAt<LogText::endsFormValue>)),
      m_elementTextEnd(cursors(endsElementTextAt)),
      m_separator{&reader, [](const LineReader& lines, qsizetype at, int) {
                      const char16_t read = lines.urlAt(at).character;
                      return read == u':' || read == u'=';
                  }} {}

// One cursor for each depth. Every line makes them: laid out one by one, with no loop left in any
// build type.
LineValues::Cursors LineValues::cursors(bool (*test)(const LineReader&, qsizetype, int)) const {
    const auto laidOut = [&]<size_t... Depth>(std::index_sequence<Depth...> /*depths*/) {
        return Cursors{NextWhere{&m_reader, test, static_cast<int>(Depth)}...};
    };
    return laidOut(std::make_index_sequence<std::tuple_size_v<Cursors>>());
}

LineValues::Value LineValues::at(qsizetype after, const LineCharacter& keyQuote, QChar separator,
                                 int level, qsizetype keyStart, bool member) {
    qsizetype start = blanksFrom(after, level);
    // pprint broke the text around the key right after its separator: the value opens the next
    // piece, and ends at the latest with it.
    while (keyStart >= 0 && start < m_text.size() && LogText::isQuote(m_text[start].unicode()) &&
           start == textEnd(keyStart, after)) {
        const std::optional<LineCharacter> piece =
            ValueForms::nextPiece(m_reader, m_reader.at(start), m_text.size());
        if (!piece) {
            break;
        }
        after = piece->end;
        keyStart = piece->end;
        start = blanksFrom(after, level);
    }
    if (start == m_text.size() || LogText::isLineBreak(m_text[start])) {
        return Value{Kind::none, Span{start, start}, after, keyQuote};
    }
    const ValueStart value{
        after, keyQuote, separator, level, keyStart, start, m_reader.at(start, level), member};
    const char16_t first = value.first.character;
    if (((first == u'{' || first == u'[') && value.first.isPlain()) || LogText::isQuote(first)) {
        return openedAt(value);
    }
    if (const std::optional<Value> typed = typedAt(value)) {
        return *typed;
    }
    return unquotedAt(value);
}

LineValues::Value LineValues::none(const ValueStart& value) {
    return Value{Kind::none, Span{value.start, value.start}, value.after, value.keyQuote};
}

// The close of the text around the key, asked only of a value that may run past it.
qsizetype LineValues::textAroundKeyEnd(const ValueStart& value) {
    return value.keyStart < 0 ? m_text.size() : textEnd(value.keyStart, value.after);
}

// A quoted text, or an object or array, to its close; before the close of the text around its key.
LineValues::Value LineValues::openedAt(const ValueStart& value) {
    const LineCharacter& first = value.first;
    const bool bracket = !LogText::isQuote(first.character);
    if (bracket && endsText(first)) {
        return none(value);
    }
    // A quote with a letter or digit right after it opens the value, whatever opened before it
    // (`%22sign%3D%22Zq7%22`).
    qsizetype close = textAroundKeyEnd(value);
    if (close == value.start && !bracket && first.end < m_text.size() &&
        m_text[first.end].isLetterOrNumber()) {
        close = m_text.size();
    }
    return bracket || value.start >= close ? structureTo(value, close) : quotedText(first, close);
}

// An object or array, or a type's name before its contents, read to its close before `close`.
LineValues::Value LineValues::structureTo(const ValueStart& value, qsizetype close) {
    return value.start >= close ? none(value)
                                : Value{Kind::structure, Span{value.start, value.start},
                                        value.start, value.keyQuote, close};
}

// A value in a form of its writer's own: Python's bytes, a text after a "b" (`b'ZXlK…='`), a
// header's too; a type's name before its contents; util.inspect's text between backticks, which
// holds both kinds of quote. None for any other.
std::optional<LineValues::Value> LineValues::typedAt(const ValueStart& value) {
    const qsizetype start = value.start;
    if (LogText::isBytesPrefixAt(m_text, start)) {
        const qsizetype close = textAroundKeyEnd(value);
        return start + 1 >= close ? none(value) : quotedText(m_reader.at(start + 1), close);
    }
    // Not a form's value. A header's name quoted is a member's; one not quoted before a class's
    // instance or a collection (`cookie: Reply { … }`) is util.inspect's, a call after it a
    // header's value.
    if (const std::optional<qsizetype> contents =
            value.separator == u'=' ? std::nullopt : ValueForms::typedContents(m_text, start);
        contents &&
        (!value.separator.isNull() || value.keyQuote.character != 0 || m_text[*contents] != u'(')) {
        return structureTo(value, textAroundKeyEnd(value));
    }
    if (value.first.character == u'`' && value.first.isPlain() && !value.separator.isNull()) {
        return quoted(value.first, false);
    }
    return std::nullopt;
}

// A value not quoted: a header's to its line's end, a form's to "&", a blank or the close of the
// text around it, any other to a delimiter; a number with the groups after it, a credential with
// its scheme's word.
LineValues::Value LineValues::unquotedAt(const ValueStart& value) {
    const qsizetype start = value.start;
    const bool bracket = value.first.character == u'{' || value.first.character == u'[';
    // An escaped structure runs on as an unquoted value, to a delimiter escaped fewer times than
    // its bracket: the end of the form's field around it.
    const auto depth =
        static_cast<size_t>(bracket ? std::max(0, value.first.urlLevel - 1) : value.level);
    NextWhere* ends = &m_bareEnd[depth];
    // A header's name before an escaped structure (`%22cookie%22%3A%5B…`) is a member's: the
    // structure runs on as any other.
    const bool header = value.separator.isNull() && !bracket;
    qsizetype end = header ? headerEnd(start, value.level, value.member) : ends->from(start);
    // A form's value and a structure's field run on over "'" and ")", asked of their own cursors
    // only where the unquoted value ends at one.
    if (!header && (value.separator == u'=' || bracket) && end < m_text.size() &&
        !LogText::endsFormValue(QChar(m_reader.urlAt(end).character))) {
        ends = &m_formEnd[depth];
        end = ends->from(start);
    }
    // An unquoted value runs past the quote that closes the text around it only as an escaped
    // structure, over an apostrophe of a form's value or over a quote escaped deeper than itself.
    // A quote with a letter or digit right after it is the value's own, whatever opened before it
    // (`msg=%22hello&token=a%22b`).
    if (value.keyStart >= 0 && !header && (bracket || nextApostropheOrEscape(start) < end)) {
        const qsizetype close = textAroundKeyEnd(value);
        const LineCharacter quote = close < end ? m_reader.at(close) : LineCharacter{0, end, end};
        if (quote.urlLevel <= value.level &&
            (quote.end >= end || !m_text[quote.end].isLetterOrNumber())) {
            end = std::min(end, close);
        }
    }
    // Nothing, an escaped bracket alone (an escaped text that ends "token: {"), or the next label
    // of a selector ("userToken:completionHandler:)").
    if (end <= start || (bracket && end == value.first.end) ||
        (value.separator == u':' && m_text[end - 1] == u':' &&
         std::ranges::all_of(m_text.sliced(start, end - 1 - start), LogText::isWordCharacter))) {
        return none(value);
    }
    if (!value.separator.isNull()) {
        // A call's argument ends with the call (`Token(raw='…', exp=3600)`).
        if (start > m_arguments.start && start < m_arguments.end) {
            const qsizetype close = m_text.sliced(start, end - start).indexOf(u')');
            end = close < 0 ? end : start + close;
        }
        end = LogText::isAuthScheme(m_text.sliced(start, end - start))
                  ? credentialEnd(value, end, *ends)
                  : digitGroups(start, end, *ends, value.level).end;
    }
    return Value{Kind::bare, Span{start, end}, end, value.keyQuote};
}

qsizetype LineValues::nextApostropheOrEscape(qsizetype from) {
    if (from < m_apostropheOrEscape.start || from > m_apostropheOrEscape.end) {
        const auto stop = std::find_if(m_text.begin() + from, m_text.end(), [](QChar character) {
            return character == u'\'' || character == LineReader::kUrlEscapeStart;
        });
        m_apostropheOrEscape.end = stop - m_text.begin();
    }
    m_apostropheOrEscape.start = from;
    return m_apostropheOrEscape.end;
}

// The credential after an auth scheme's word ("Bearer eyJ…"), which ends at `schemeEnd`, past
// blanks on its line: to its delimiter, or a quoted one to its close; the word's end where none
// follows. Where the text around the key closes after the word, pprint broke it there: the
// credential opens its next piece.
qsizetype LineValues::credentialEnd(const ValueStart& value, qsizetype schemeEnd, NextWhere& ends) {
    const qsizetype start = blanksFrom(schemeEnd, value.level);
    if (value.keyStart >= 0 && start < m_text.size() && LogText::isQuote(m_text[start].unicode()) &&
        start == textAroundKeyEnd(value)) {
        const std::optional<LineCharacter> piece =
            ValueForms::nextPiece(m_reader, m_reader.at(start), m_text.size());
        return piece ? std::max(schemeEnd, ends.from(piece->end)) : schemeEnd;
    }
    if (start == schemeEnd || start == m_text.size() || LogText::isLineBreak(m_text[start])) {
        return schemeEnd;
    }
    const LineCharacter first = m_reader.at(start, value.level);
    if (LogText::isQuote(first.character)) {
        return quoted(first, false).end;
    }
    const qsizetype end = ends.from(start);
    return end > start ? end : schemeEnd;
}

// The characters of a number's group read from `start`, no further than `end`: digits, dashes, a
// "+" and an ID card's X. A list's separator or a blank that joins groups ends it, also one the
// value runs on past ("%E3%80%80" after "="); anything else makes it no group of a number.
LineValues::Group LineValues::groupAt(qsizetype start, qsizetype end, int form) const {
    Group group{{}, start, true};
    for (LineCharacter read; group.end < end; group.end = read.end) {
        read = m_reader.at(group.end, form);
        const char16_t character = read.character;
        if (DigitGroups::separatesNumbers(character) ||
            (character != u'-' && DigitGroups::joinsGroups(character))) {
            break;
        }
        const bool ofNumber = LogText::isDigit(QChar(character)) || character == u'-' ||
                              character == u'+' || character == u'X' || character == u'x';
        if (!ofNumber || group.text.size() == kLongestGroup) {
            group.number = false;
            break;
        }
        group.text.append(character);
    }
    return group;
}

// Where a number in an unquoted value from `start` to `end` ends with the groups after it, while
// they can still make a phone number of 11 digits ("+86 138 0000 0000") or an ID card's 17 digits
// and check character ("110101 19900307 044X"); whether it is whole, and personal as a list's
// numbers are (DigitGroups). A value that is no whole number runs to its end at least.
LineValues::Number LineValues::digitGroups(qsizetype start, qsizetype end, NextWhere& ends,
                                           int form) const {
    const Group firstGroup = groupAt(start, end, form);
    const QStringView first(firstGroup.text.constData(), firstGroup.text.size());
    DigitGroups written;
    if (!firstGroup.number || first.isEmpty()) {
        return Number{end, false, false};
    }
    const bool plus = first.startsWith(u'+');
    if (first.size() == kIdCardCharacters && DigitGroups::endsCheckLetter(first) &&
        DigitGroups::digitsOf(first.chopped(1)) == kIdCardCharacters - 1) {
        written.add(first);
        return Number{firstGroup.end, true, written.isPersonal()};
    }
    int digits = DigitGroups::digitsOf(plus ? first.sliced(1) : first);
    if (digits < 0) {
        return Number{end, false, false};
    }
    written.add(plus ? first.sliced(1) : first);
    // The code after a "+", 0 where it is glued to the number; -1 without one.
    const auto code = static_cast<int>(first.indexOf(u'-') < 0 ? digits : first.indexOf(u'-') - 1);
    const int countryCode = !plus ? -1 : code <= kLongestCountryCode ? code : 0;
    const int most = countryCode < 0
                         ? kIdCardCharacters
                         : kPhoneDigits + (countryCode > 0 ? countryCode : kLongestCountryCode);
    bool checkLetter = false;
    qsizetype groupsEnd = firstGroup.end;
    const auto whole = [&] {
        return countryCode > 0 ? digits - countryCode == kPhoneDigits
               : countryCode == 0
                   ? digits > kPhoneDigits
                   : digits == kPhoneDigits || digits == kIdCardCharacters || checkLetter ||
                         (written.size() == kPhoneDigits + 2 && written.isPersonal());
    };
    while (!whole()) {
        qsizetype group = groupsEnd;
        LineCharacter read;
        for (; group < m_text.size(); group = read.end) {
            read = m_reader.at(group, form);
            if (!DigitGroups::joinsGroups(read.character)) {
                break;
            }
        }
        if (group == groupsEnd || group == m_text.size() ||
            !LogText::isDigit(QChar(read.character))) {
            break;
        }
        const Group nextGroup = groupAt(group, ends.from(group), form);
        const QStringView next(nextGroup.text.constData(), nextGroup.text.size());
        // An ID card's check character, an X, ends its last group.
        checkLetter = countryCode < 0 && DigitGroups::endsCheckLetter(next);
        const int count =
            nextGroup.number ? DigitGroups::digitsOf(checkLetter ? next.chopped(1) : next) : -1;
        if (count < 0 ||
            (checkLetter ? digits + count != kIdCardCharacters - 1 : digits + count > most)) {
            checkLetter = false;
            break;
        }
        digits += count;
        written.add(next);
        groupsEnd = nextGroup.end;
    }
    const bool isWhole = whole();
    return Number{isWhole ? groupsEnd : std::max(groupsEnd, end), isWhole,
                  isWhole && written.isPersonal()};
}

LineValues::Span LineValues::followingNumber(qsizetype after, int level) {
    qsizetype start = after;
    bool listed = false;
    LineCharacter read;
    for (; start < m_text.size(); start = read.end) {
        read = m_reader.at(start, level);
        const bool separator = !listed && DigitGroups::separatesNumbers(read.character);
        if (!separator && (read.character == u'-' || !DigitGroups::joinsGroups(read.character))) {
            break;
        }
        listed = listed || separator;
    }
    if (start == after || start == m_text.size() ||
        (!LogText::isDigit(QChar(read.character)) && read.character != u'+')) {
        return Span{};
    }
    NextWhere& ends = m_bareEnd[static_cast<size_t>(level)];
    const Number number = digitGroups(start, ends.from(start), ends, level);
    return number.personal ? Span{start, number.end} : Span{};
}

// A header's value runs to its line's end, its quoted parameters included (`nonce="…"`); a quote
// after anything but a blank, "=" or "," closes the text around it, but quotes between letters or
// digits are the value's own (`aRDG'L3p`, `Zq1''Zq2`), as is one URL-escaped deeper than the
// header's separator (`%2522` after ":"). A member's ends too at its "," or its object's close,
// escaped no deeper than it, unless parameters follow a scheme's word (`Digest qop=auth, nc=1`).
qsizetype LineValues::headerEnd(qsizetype start, int level, bool member) {
    if (start > m_header.start && start < m_header.end) {
        return m_header.end;
    }
    static constexpr LogText::AsciiSet kLineEnds = LogText::asciiSet(u"\n\r");
    static constexpr LogText::AsciiSet kMemberEnds = LogText::asciiSet(u"\n\r,}]");
    const LogText::AsciiSet& ends =
        member && !hasSchemeParameters(start, level) ? kMemberEnds : kLineEnds;
    const auto ofWord = [](QChar read) {
        return read.isLetterOrNumber() || LogText::isQuote(read.unicode());
    };
    qsizetype end = start;
    char16_t previous = u' ';
    for (LineCharacter read; end < m_text.size(); end = read.end) {
        read = m_reader.at(end);
        if (LogText::holds(ends, read.character) &&
            (read.urlLevel <= level || LogText::isLineBreak(QChar(read.character)))) {
            break;
        }
        if (LogText::isQuote(read.character) && read.urlLevel <= level) {
            const bool opens = LogText::isBlank(previous) || previous == u'=' || previous == u',';
            if (!opens && !(ofWord(QChar(previous)) && read.end < m_text.size() &&
                            ofWord(m_text[read.end]))) {
                break;
            }
            read = opens ? parameterClose(read) : read;
        }
        previous = read.character;
    }
    m_header = Span{start, end};
    return end;
}

// Whether parameters follow a scheme's word at `start` (`Digest username="…"`, `qop=auth`): a name,
// "=" and a value, which base64's padding is not.
bool LineValues::hasSchemeParameters(qsizetype start, int level) {
    const qsizetype scheme = pieceAt(start).end;
    const qsizetype name = blanksFrom(scheme, level);
    const qsizetype equals = name > scheme && name < m_text.size() ? pieceAt(name).end : name;
    const QChar value = equals + 1 < m_text.size() ? m_text[equals + 1] : QChar();
    return equals < m_text.size() && m_text[equals] == u'=' &&
           (LogText::isQuote(value.unicode()) || LogText::isWordCharacter(value)) &&
           LogText::isAuthScheme(m_text.sliced(start, scheme - start));
}

// A parameter's quote written as its opening one; one that stays open runs to its line's end.
LineCharacter LineValues::parameterClose(const LineCharacter& opening) const {
    qsizetype p = opening.end;
    for (LineCharacter read; p < m_text.size(); p = read.end) {
        read = m_reader.at(p);
        if (LogText::isLineBreak(read.character)) {
            break;
        }
        if (read.isWrittenAs(opening)) {
            return read;
        }
    }
    return LineCharacter{0, p, p};
}

LineValues::Value LineValues::quoted(const LineCharacter& opening, bool mayBeKey, qsizetype bound) {
    const std::optional<LineCharacter> closing = opening.character == u'`'
                                                     ? m_quotes.closingBacktick(opening)
                                                     : m_quotes.closing(opening, mayBeKey);
    const qsizetype end = std::min(closing ? closing->end : lineEnd(opening.end), bound);
    return Value{Kind::quoted, Span{opening.end, std::min(closing ? closing->start : end, bound)},
                 end, opening};
}

// A quoted text read on through the pieces its writer went on with: util.inspect's `'…\n' +` at a
// line's end, the pieces pprint sets one under another (`'Bearer '` and `'eyJ…'` on the next line).
// A piece after a "+" or a line break is the same text; the value runs to the last one's close. A
// piece that does not close is none, but at the message's end. Built where the caller takes it: a
// copy would read the text's fields back whole before their stores land.
LineValues::Value LineValues::quotedText(const LineCharacter& opening, qsizetype bound) {
    Value text = quoted(opening, false, bound);
    bool mixed = false;
    // Most texts are followed by what ends a value.
    while (text.end < m_text.size() && LogText::mayJoinPieces(m_text[text.end].unicode()) &&
           text.end > text.content.end) {
        const std::optional<LineCharacter> piece =
            ValueForms::nextPiece(m_reader, m_reader.at(text.content.end), bound);
        if (!piece) {
            break;
        }
        const Value next = quoted(*piece, false, bound);
        if (next.end == next.content.end && next.end < m_text.size()) {
            break;
        }
        mixed = mixed || piece->character != text.quote.character;
        text.content.end = next.content.end;
        text.end = next.end;
    }
    // Pieces in both quotes are hidden with their quotes, as one text in the first one's.
    if (mixed) {
        text.kind = Kind::bare;
        text.content = Span{text.quote.start, text.end};
    }
    return text;
}

// A bracket that ends a text ("unexpected token: {") opens nothing: the quote right after it ends
// that text, and the text it would open does not close where it next reads as its quote. A quote
// or backslash after that quote makes it a text of its own (`[""`, `["\"`).
bool LineValues::endsText(const LineCharacter& bracket) {
    if (bracket.end == m_text.size() || !LogText::isQuote(m_text[bracket.end].unicode())) {
        return false;
    }
    const LineCharacter quote{m_text[bracket.end].unicode(), bracket.end, bracket.end + 1};
    const char16_t follower = quote.end < m_text.size() ? m_text[quote.end].unicode() : u' ';
    if (LogText::isQuote(follower) || follower == LineReader::kBackslash ||
        !m_quotes.closes(quote, true)) {
        return false;
    }
    const std::optional<LineCharacter> next = m_quotes.next(quote);
    return next && !m_quotes.closes(*next, true);
}

// An apostrophe between two letters is one of a word's ("don't").
bool LineValues::isApostrophe(qsizetype position) const {
    return m_text[position] == u'\'' && position > 0 && position + 1 < m_text.size() &&
           m_text[position - 1].isLetter() && m_text[position + 1].isLetter();
}

// A text opens at a plain quote or one escaped with backslashes only; a word runs from a letter,
// digit, "+" or escape to the next escape, but an escaped line break ends its line as any other;
// brackets count where written plainly.
LineValues::Piece LineValues::pieceAt(qsizetype position) {
    const LineCharacter read = m_reader.at(position);
    const char16_t character = read.character;
    if ((LogText::isQuote(character) && read.urlLevel == 0 &&
         LogText::isQuote(m_text[read.end - 1].unicode())) ||
        (character == u'`' && read.isPlain())) {
        const Value text = quoted(read, true);
        return Piece{Piece::Kind::text, text.content, text.end};
    }
    // Bytes' "b" hides nothing; the text after it is read as any other.
    if ((character == u'b' || character == u'B') && read.size() == 1 &&
        LogText::isBytesPrefixAt(m_text, position)) {
        return Piece{Piece::Kind::other, Span{position, read.end}, read.end};
    }
    if (LogText::isWordCharacter(QChar(character)) || character == u'+' ||
        (read.size() > 1 && !LogText::isLineBreak(QChar(character)))) {
        qsizetype end = read.end;
        for (LineCharacter next; end < m_text.size(); end = next.end) {
            next = m_reader.at(end);
            if (((!LogText::isWordCharacter(QChar(next.character)) && next.character != u'+') ||
                 next.size() > 1) &&
                !isApostrophe(end)) {
                break;
            }
        }
        return Piece{Piece::Kind::word, Span{position, end}, end};
    }
    const bool opening = read.isPlain() && (character == u'{' || character == u'[');
    const bool closing = read.isPlain() && (character == u'}' || character == u']');
    const Piece::Kind kind = opening   ? Piece::Kind::opening
                             : closing ? Piece::Kind::closing
                                       : Piece::Kind::other;
    return Piece{kind, Span{position, read.end}, read.end};
}

// Read across lines to its close. From a bracket outside texts every object reads as the one around
// it does, so what the last one read to the text's end without closing tells each bracket it met.
// An object still open when the line's reads are spent runs to the text's end (masking errs
// towards more).
qsizetype LineValues::structureEnd(qsizetype start, qsizetype bound) {
    if (LogText::isWordCharacter(m_text[start]) || m_text[start] == u'(') {
        const std::optional<qsizetype> contents = ValueForms::typedContents(m_text, start);
        if (!contents) {
            return start;
        }
        if (m_text[*contents] == u'(') {
            return argumentsEnd(*contents, bound);
        }
        start = *contents;
    }
    const auto known = std::ranges::lower_bound(m_openBrackets, start, {},
                                                [](const Bracket& b) { return b.position; });
    if (known != m_openBrackets.end() && known->position == start) {
        return known->end >= 0 ? known->end : lineEnd(start);
    }
    const qsizetype size = m_text.size();
    std::vector<Bracket> brackets;
    std::vector<size_t> open;
    for (qsizetype p = start; p < size;) {
        if (m_reader.isSpent()) {
            return size;
        }
        const Piece piece = pieceAt(p);
        p = piece.end;
        if (piece.kind == Piece::Kind::opening) {
            open.push_back(brackets.size());
            brackets.push_back(Bracket{piece.span.start});
        } else if (piece.kind == Piece::Kind::closing) {
            if (open.size() <= 1) {
                return p;
            }
            brackets[open.back()].end = p;
            open.pop_back();
        }
    }
    m_openBrackets = std::move(brackets);
    return lineEnd(start);
}

// A call's arguments from its "(" to the ")" that closes it, texts read whole; or its line's end.
// What its value's look forward found bounds it: the close of the text around its key.
qsizetype LineValues::argumentsEnd(qsizetype start, qsizetype bound) {
    int depth = 0;
    const qsizetype end = std::min(bound, m_text.size());
    m_arguments = Span{start, end};
    for (qsizetype p = start; p < end;) {
        const Piece piece = pieceAt(p);
        p = piece.end;
        if (piece.kind == Piece::Kind::other && piece.span.size() == 1) {
            const QChar character = m_text[piece.span.start];
            depth += character == u'(' ? 1 : character == u')' ? -1 : 0;
            if (depth == 0 || LogText::isLineBreak(character)) {
                m_arguments.end = p;
                return p;
            }
        }
    }
    return end;
}

qsizetype LineValues::blanksFrom(qsizetype position, int form, bool acrossLines) const {
    for (LineCharacter read; position < m_text.size(); position = read.end) {
        read = m_reader.at(position, form);
        if (!LogText::isBlank(read.character) &&
            !(acrossLines && LogText::isLineBreak(QChar(read.character)))) {
            break;
        }
    }
    return position;
}
