/*
 * Collects the characters of a run of digit groups and notes where each group ends, then tells
 * whether together they read as a mobile number, optionally led by 86, or an ID card number whose
 * birth date is a real day. Dashes inside a group split it further; isPersonal rejects a number
 * broken anywhere other than where such numbers are usually broken. The static helpers classify
 * characters and groups for callers.
 */
#include "foundation/logging/DigitGroups.h"

#include "foundation/logging/LogText.h"

#include <algorithm>

namespace {

constexpr auto kMobileDigits = static_cast<size_t>(DigitGroups::kMobileDigits);
constexpr auto kIdCardCharacters = static_cast<size_t>(DigitGroups::kIdCardCharacters);
constexpr std::u16string_view kChinaCode = u"86";
// An ID card's date of birth: its 7th to 14th characters.
constexpr size_t kBirthDate = 6;
constexpr int kEarliestBirthYear = 1800;
constexpr int kLatestBirthYear = 2099;

// Bit n marks a group ending after n characters; from 32 on it yields 0, so the shift stays
// defined and such ends go unrecorded.
constexpr quint32 bit(size_t digits) {
    return digits < 32 ? quint32{1} << digits : 0;
}

bool isDigit(char16_t character) {
    return character >= u'0' && character <= u'9';
}

// Callers pass only checked ASCII digits; any other character would give a wrong number.
int numberOf(std::u16string_view digits) {
    int number = 0;
    for (const char16_t digit : digits) {
        number = number * 10 + (digit - u'0');
    }
    return number;
}

// YYYYMMDD, a day of the calendar.
bool isDate(std::u16string_view text) {
    const int year = numberOf(text.substr(0, 4));
    const int month = numberOf(text.substr(4, 2));
    const int day = numberOf(text.substr(6, 2));
    if (year < kEarliestBirthYear || year > kLatestBirthYear || month < 1 || month > 12 ||
        day < 1) {
        return false;
    }
    // Gregorian rule: 20000229 passes, while 19000229 fails because 1900 is divisible by 100 but
    // not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool isMobile(std::u16string_view digits, quint32 groupEnds) {
    if (digits.size() < kMobileDigits || !std::ranges::all_of(digits, isDigit)) {
        return false;
    }
    // Whatever precedes the last kMobileDigits characters must be exactly 86, so only two lengths
    // can pass.
    const size_t code = digits.size() - kMobileDigits;
    if (code != 0 && digits.substr(0, code) != kChinaCode) {
        return false;
    }
    const std::u16string_view number = digits.substr(code);
    // Groups may end only after the country code, after the third and seventh digits of the
    // number, and at the end; any other break rejects it.
    const quint32 allowed = bit(code) | bit(code + 3) | bit(code + 7) | bit(digits.size());
    return number[0] == u'1' && number[1] >= u'3' && number[1] <= u'9' &&
           (groupEnds & ~allowed) == 0;
}

bool isIdCard(std::u16string_view digits, quint32 groupEnds) {
    if (digits.size() != kIdCardCharacters ||
        !std::ranges::all_of(digits.substr(0, kIdCardCharacters - 1), isDigit)) {
        return false;
    }
    const char16_t check = digits.back();
    // Groups may end only after 6, 10 and 14 characters and at the end; the last character may be
    // a digit, X or x.
    const quint32 allowed = bit(6) | bit(10) | bit(14) | bit(kIdCardCharacters);
    return (isDigit(check) || check == u'X' || check == u'x') &&
           isDate(digits.substr(kBirthDate, 8)) && (groupEnds & ~allowed) == 0;
}

}  // namespace

int DigitGroups::digitsOf(QStringView group) {
    const bool digitsAndDashes = std::ranges::all_of(
        group, [](QChar character) { return character == u'-' || LogText::isDigit(character); });
    // A group of dashes alone counts no digits, so it also gives -1.
    const auto digits = digitsAndDashes ? std::ranges::count_if(group, LogText::isDigit) : 0;
    return digits > 0 ? static_cast<int>(digits) : -1;
}

bool DigitGroups::joinsGroups(char16_t character) {
    return character == u'-' || LogText::isBlank(character) || character == 0x00a0 ||
           character == 0x2009 || character == 0x3000;
}

bool DigitGroups::separatesNumbers(char16_t character) {
    return character == u',' || character == 0xff0c || character == 0x3001 || character == u';' ||
           character == 0xff1b || character == u'/';
}

void DigitGroups::add(QStringView group) {
    for (const QChar character : group) {
        if (character == u'-') {
            endGroup();
        } else if (m_size < m_digits.size()) {
            m_digits[m_size++] = character.unicode();
        }
    }
    endGroup();
}

void DigitGroups::endGroup() {
    // An empty group, as from a leading or doubled dash, records no end; ending twice at one place
    // changes nothing.
    if (m_size > 0) {
        m_groupEnds |= bit(m_size);
    }
}

bool DigitGroups::isPersonal() const {
    const std::u16string_view digits(m_digits.data(), m_size);
    return isMobile(digits, m_groupEnds) || isIdCard(digits, m_groupEnds);
}
