/*
 * Routes the logging rules to their helpers. Remembered secrets go into the process-wide
 * KnownSecrets store, and maskedLine passes that store's matched spans for the line to
 * LogLineMasker, which merges them with the spans its key rules hide. singleLine runs after
 * masking: it looks for control characters with an SSE2 filter where one is available, confirms
 * each hit with isControl, and finishes any remainder one character at a time. hiddenValue walks
 * JSON recursively, and textLength counts graphemes.
 */
#include "foundation/logging/LogRedaction.h"

#include "foundation/logging/KnownSecrets.h"
#include "foundation/logging/LogLineMasker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Unicode's controls of direction (Bidi_Control), which turn a line around on the screen, and line
// and paragraph separators. All but the Arabic letter mark lie in one span.
constexpr char16_t kArabicLetterMark = 0x061c;
// This span covers the direction marks, the line and paragraph separators, the embeddings and the
// isolates, but it also takes in ordinary punctuation, so isFormatControl tests the exact
// subranges.
constexpr char16_t kFirstFormatControl = 0x200e;
constexpr char16_t kLastFormatControl = 0x2069;

bool isFormatControl(char16_t code) {
    return code == kArabicLetterMark || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// C0 but the tab, DEL, C1, and the format controls above.
bool isControl(char16_t code) {
    return (code < 0x20 && code != u'\t') || (code >= 0x7f && code <= 0x9f) ||
           isFormatControl(code);
}

// The first control character at or after `from`, or `size`, eight at a time.
qsizetype nextControl(const char16_t* text, qsizetype from, qsizetype size) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastC0 = _mm_set1_epi16(0x1f);
    const __m128i tab = _mm_set1_epi16(u'\t');
    const __m128i del = _mm_set1_epi16(0x7f);
    // Subtracting 0x7f wraps anything below DEL to a large unsigned value, so the saturating
    // subtract of this span leaves zero only for 0x7f to 0x9f; for example, 0x85 - 0x7f = 6, which
    // is at most 0x20.
    const __m128i c1Span = _mm_set1_epi16(0x9f - 0x7f);
    const __m128i firstFormat = _mm_set1_epi16(static_cast<short>(kFirstFormatControl));
    const __m128i formatSpan = _mm_set1_epi16(kLastFormatControl - kFirstFormatControl);
    const __m128i arabicLetterMark = _mm_set1_epi16(kArabicLetterMark);
    for (; from + 8 <= size; from += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(text + from));
        // Unsigned: a - b saturates at 0 exactly when a <= b.
        const __m128i c0 = _mm_andnot_si128(_mm_cmpeq_epi16(chunk, tab),
                                            _mm_cmpeq_epi16(_mm_subs_epu16(chunk, lastC0), zero));
        const __m128i high =
            _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(chunk, del), c1Span), zero);
        // The span also holds punctuation, told apart one by one.
        const __m128i format = _mm_or_si128(
            _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(chunk, firstFormat), formatSpan), zero),
            _mm_cmpeq_epi16(chunk, arabicLetterMark));
        // Each matching 16-bit lane sets two adjacent bits in the byte mask.
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, high), format)));
        for (; mask != 0; mask &= mask - 1) {
            // Halving the bit index gives the lane: for lane 3, bits 6 and 7 are set, countr_zero
            // gives 6, and so at = from + 3. The filter also passes punctuation in the format
            // span, which is why isControl is checked before returning.
            const qsizetype at = from + std::countr_zero(mask) / 2;
            if (isControl(text[at])) {
                return at;
            }
        }
    }
#endif
    // This handles the last few characters, fewer than eight, or the whole text when SSE2 is not
    // available.
    while (from < size && !isControl(text[from])) {
        ++from;
    }
    return from;
}

}  // namespace

void LogRedaction::rememberSecret(QStringView value, SecretSource source) {
    KnownSecrets::processWide().remember(value, source);
}

void LogRedaction::rememberSecrets(const QStringList& values, SecretSource source) {
    for (const QString& value : values) {
        rememberSecret(value, source);
    }
}

void LogRedaction::rememberSecretsOf(const QString& holder, const QStringList& values,
                                     SecretSource source) {
    KnownSecrets::processWide().rememberFor(holder, values, source);
}

QString LogRedaction::maskedLine(const QString& line) {
    // The secret spans are found in the line as written and are then joined with the spans that
    // the key rules hide.
    return LogLineMasker(line).masked(KnownSecrets::processWide().spans(line));
}

QString LogRedaction::singleLine(const QString& text) {
    const char16_t* characters = QStringView(text).utf16();
    const qsizetype size = text.size();
    qsizetype control = nextControl(characters, 0, size);
    // When there are no controls, the same string is returned without copying.
    if (control == size) {
        return text;
    }
    QString shown;
    shown.reserve(size + 16);
    qsizetype copied = 0;
    // Each pass appends the run before a control and then an escape for it; copied then moves past
    // that control.
    for (; control < size; copied = control + 1, control = nextControl(characters, copied, size)) {
        shown.append(QStringView(characters + copied, control - copied));
        const char16_t code = characters[control];
        if (code == u'\n' || code == u'\r') {
            shown.append(code == u'\n' ? u"\\n" : u"\\r");
            continue;
        }
        shown.append(code > 0xff ? u"\\u" : u"\\x");
        for (int shift = code > 0xff ? 12 : 4; shift >= 0; shift -= 4) {
            shown.append(QChar(u"0123456789abcdef"[(code >> shift) & 0xf]));
        }
    }
    shown.append(QStringView(characters + copied, size - copied));
    return shown;
}

QJsonValue LogRedaction::hiddenValue(const QJsonValue& value) {
    if (value.isString() || value.isDouble()) {
        return mask();
    }
    if (value.isArray()) {
        QJsonArray items;
        for (const QJsonValue& item : value.toArray()) {
            items.append(hiddenValue(item));
        }
        return items;
    }
    // For flags and nulls, toObject returns an empty object, so the loop does nothing and the
    // value is returned unchanged.
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        it.value() = hiddenValue(it.value());
    }
    // Flags and nulls stay.
    return value.isObject() ? QJsonValue(object) : value;
}

QJsonValue LogRedaction::maskedField(QStringView key, const QJsonValue& value) {
    return isHiddenKey(key) ? hiddenValue(value) : value;
}

QString LogRedaction::textLength(QStringView text) {
    qsizetype characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    // Each boundary past the start closes one grapheme, so a letter followed by a combining accent
    // counts once. Empty text reaches no boundary and yields "<0 chars>".
    while (finder.toNextBoundary() > 0) {
        ++characters;
    }
    return QStringLiteral("<%1 chars>").arg(characters);
}

bool LogRedaction::isTypedText(QStringView characters) {
    // Empty input is not typed text, and a single Other_Control character such as Return or Tab
    // rejects the whole key.
    return !characters.isEmpty() && std::ranges::none_of(characters, [](QChar character) {
        return character.category() == QChar::Other_Control;
    });
}
