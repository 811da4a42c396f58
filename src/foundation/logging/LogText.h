#pragma once

#include "foundation/logging/LineReader.h"

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

// Character classes of the mask's rules, and what a hidden value reads.
namespace LogText {

inline constexpr QStringView kMask = u"***";

// A set of ASCII characters, asked in one step.
using AsciiSet = std::array<bool, 128>;
constexpr AsciiSet asciiSet(std::u16string_view characters,
                            std::initializer_list<char16_t> more = {}) {
    AsciiSet set{};
    for (const char16_t character : characters) {
        set[character] = true;
    }
    for (const char16_t character : more) {
        set[character] = true;
    }
    return set;
}
inline bool holds(const AsciiSet& set, char16_t character) {
    return character < 128 && set[character];
}

inline bool isQuote(char16_t character) {
    return character == u'"' || character == u'\'';
}

inline bool isBlank(char16_t character) {
    return character == u' ' || character == u'\t';
}

inline bool isLineBreak(QChar character) {
    return character == u'\n' || character == u'\r';
}

inline bool isDigit(QChar character) {
    return character >= u'0' && character <= u'9';
}

// A character of a name or an unquoted value: letters and digits of any script, "_", "-", ".".
inline bool isWordCharacter(QChar character) {
    static constexpr AsciiSet kAscii =
        asciiSet(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.");
    return character.unicode() < 0x80 ? holds(kAscii, character.unicode())
                                      : character.isLetterOrNumber();
}

// What may follow a closing quote; after anything else the quote is part of the text.
inline bool endsQuotedValue(QChar character) {
    static constexpr AsciiSet kFollowers = asciiSet(u",;}])><&#\"'.!?|", {LineReader::kBackslash});
    return holds(kFollowers, character.unicode()) || character.isSpace();
}

// A backslash too: the one before a quote of the JSON text around the value.
inline bool endsBareValue(QChar character) {
    static constexpr AsciiSet kDelimiters = asciiSet(u",;&#<>}])\"'", {LineReader::kBackslash});
    return holds(kDelimiters, character.unicode()) || character.isSpace();
}

// A form's value ("a=1&b=2") as URL writers leave it: they write "'", "(", ")", "!", "*" and "~"
// as they are, so those are the value's own; the apostrophe ends it only as the closing quote of
// the text around the form.
inline bool endsFormValue(QChar character) {
    return character != u'\'' && character != u')' && endsBareValue(character);
}

// The word before a credential in an authorization's value ("Bearer eyJ…", "Basic dXNl…=="), in
// any letter case. Most values are turned down by their length or first letter.
inline bool isAuthScheme(QStringView word) {
    constexpr std::array<std::u16string_view, 10> kSchemes = {
        u"bearer",    u"basic", u"digest", u"token",  u"oauth",
        u"negotiate", u"ntlm",  u"jwt",    u"apikey", u"hoba"};
    // A letter compared in lower case; nothing else is equal to a letter so.
    const auto sameLetter = [](QChar character, char16_t lower) {
        return (character.unicode() | 0x20) == lower;
    };
    constexpr qsizetype kShortest = 3;
    constexpr qsizetype kLongest = 9;
    return word.size() >= kShortest && word.size() <= kLongest &&
           std::ranges::any_of(kSchemes, [&](std::u16string_view scheme) {
               return std::ranges::equal(word, scheme, sameLetter);
           });
}

// What may stand between two pieces of a text: blanks, line breaks and one "+".
inline bool mayJoinPieces(char16_t character) {
    return isBlank(character) || isLineBreak(character) || character == u'+';
}

// A "b" alone before a quote at `position`, where Python writes bytes (`b'…'`): first in the
// text, after a blank or after what opens or separates a value.
inline bool isBytesPrefixAt(QStringView text, qsizetype position) {
    static constexpr AsciiSet kBefore = asciiSet(u" \t([{,:=");
    return position + 1 < text.size() && (text[position] == u'b' || text[position] == u'B') &&
           isQuote(text[position + 1].unicode()) &&
           (position == 0 || holds(kBefore, text[position - 1].unicode()));
}

// Whether a key's ":" or "=" follows at `position`, past blanks.
inline bool isKeySeparatorAt(QStringView text, qsizetype position) {
    while (position < text.size() && isBlank(text[position].unicode())) {
        ++position;
    }
    return position < text.size() && (text[position] == u':' || text[position] == u'=');
}

}  // namespace LogText
