/*
 * Builds the list of texts a secret value may appear as once a writer has encoded it.
 * SecretForms::of starts from the value itself and adds JSON escapes in several styles, a JSON
 * escape of the JSON escape, URL escapes of the value's UTF-8 (once and twice) and of its default
 * JSON escape (once), and base64 texts of its UTF-8. The helpers keep no state, and the list loses
 * its empty and repeated texts at the end.
 */
#include "foundation/logging/SecretForms.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cctype>
#include <cstring>

namespace {

struct JsonStyle {
    // python's ensure_ascii: every character outside " " to "~" as "\uxxxx".
    bool asciiOnly = false;
    bool escapedSlash = false;
    bool upperHex = false;
};

// Writes the low `digits` hex digits of value, most significant first: value 0x1f with four digits
// gives "001f".
void appendHex(QString& text, unsigned value, int digits, bool upper) {
    const char16_t* hex = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text.append(QChar(hex[(value >> shift) & 0xf]));
    }
}

bool isLoneSurrogate(QStringView text, qsizetype at) {
    const QChar unit = text[at];
    if (unit.isHighSurrogate()) {
        return at + 1 == text.size() || !text[at + 1].isLowSurrogate();
    }
    return unit.isLowSurrogate() && (at == 0 || !text[at - 1].isHighSurrogate());
}

QString jsonEscaped(QStringView value, JsonStyle style) {
    QString text;
    text.reserve(value.size() + 8);
    for (qsizetype at = 0; at < value.size(); ++at) {
        const char16_t unit = value[at].unicode();
        const char16_t* shortForm = unit == u'"'                         ? u"\\\""
                                    : unit == u'\\'                      ? u"\\\\"
                                    : unit == u'\b'                      ? u"\\b"
                                    : unit == u'\f'                      ? u"\\f"
                                    : unit == u'\n'                      ? u"\\n"
                                    : unit == u'\r'                      ? u"\\r"
                                    : unit == u'\t'                      ? u"\\t"
                                    : unit == u'/' && style.escapedSlash ? u"\\/"
                                                                         : nullptr;
        if (shortForm != nullptr) {
            text.append(QStringView(shortForm));
        } else if (unit < 0x20 || (style.asciiOnly && unit > 0x7e) || isLoneSurrogate(value, at)) {
            text.append(u"\\u");
            appendHex(text, unit, 4, style.upperHex);
        } else {
            text.append(QChar(unit));
        }
    }
    return text;
}

struct UrlWriter {
    // Besides letters and digits.
    const char* unreserved;
    bool plusForBlank;
};

constexpr std::array<UrlWriter, 5> kUrlWriters = {{
    {"-_.!~*'()", false},  // encodeURIComponent
    {"*-._", true},        // URLSearchParams, HTML forms
    {"_.-~/", false},      // python's quote
    {"_.-~", true},        // python's quote_plus
    {"-._~", false},       // RFC 3986: QUrl::toPercentEncoding
}};

QString urlEscaped(const QByteArray& bytes, const UrlWriter& writer, bool upperHex) {
    QString text;
    text.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        // std::isalnum may count bytes of 0x80 and above under some locales, so only ASCII letters
        // and digits are kept here.
        if (std::isalnum(code) != 0 && code < 0x80) {
            text.append(QLatin1Char(byte));
        } else if (code != 0 && std::strchr(writer.unreserved, byte) != nullptr) {
            text.append(QLatin1Char(byte));
        } else if (byte == ' ' && writer.plusForBlank) {
            text.append(QLatin1Char('+'));
        } else {
            text.append(QLatin1Char('%'));
            appendHex(text, code, 2, upperHex);
        }
    }
    return text;
}

// The second pass runs the first one's output through the same writer, so each "%" becomes "%25":
// "a b" under encodeURIComponent gives "a%20b" and then "a%2520b".
void addUrlForms(const QByteArray& bytes, QStringList& forms, bool twice) {
    for (const UrlWriter& writer : kUrlWriters) {
        for (const bool upperHex : {true, false}) {
            const QString once = urlEscaped(bytes, writer, upperHex);
            forms << once;
            if (twice) {
                forms << urlEscaped(once.toLatin1(), writer, upperHex);
            }
        }
    }
}

void addBase64Forms(const QByteArray& bytes, QStringList& forms) {
    for (const auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        forms << QString::fromLatin1(bytes.toBase64(options));
        forms << QString::fromLatin1(bytes.toBase64(options | QByteArray::OmitTrailingEquals));
        // Inside a longer text the value's first byte starts at bit 0, 8 or 16 of a group of
        // three bytes; only the characters whose six bits all lie within its bytes are its own.
        for (qsizetype before = 0; before < 3; ++before) {
            const QByteArray text = QByteArray(QByteArray(before, '\0') + bytes).toBase64(options);
            // First is the first character whose six bits all start at or after the value's first
            // bit, and end is one past the last that closes by its last bit: with one byte before
            // and three of the value (bits 8 to 31), that is characters 2 to 4.
            const qsizetype first = (8 * before + 5) / 6;
            const qsizetype end = (8 * before + 8 * bytes.size()) / 6;
            forms << QString::fromLatin1(text.mid(first, end - first));
        }
    }
}

}  // namespace

QStringList SecretForms::of(QStringView value) {
    QStringList forms{value.toString()};
    const QString json = jsonEscaped(value, {});
    for (const JsonStyle style : {JsonStyle{true, false, false}, JsonStyle{true, false, true},
                                  JsonStyle{false, true, false}, JsonStyle{true, true, false}}) {
        forms << jsonEscaped(value, style);
    }
    // JSON text inside a JSON string, as a page's stringified message inside another.
    forms << json << jsonEscaped(json, {});
    const QByteArray bytes = value.toUtf8();
    addUrlForms(bytes, forms, true);
    addUrlForms(json.toUtf8(), forms, false);
    addBase64Forms(bytes, forms);
    forms.removeAll(QString());
    // Styles often agree, as for a value of ASCII letters and digits alone, which is the same in
    // every JSON and URL form.
    forms.removeDuplicates();
    return forms;
}
