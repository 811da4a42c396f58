/*
 * Walks JSON values and collects the strings and whole numbers that count as secrets, for
 * LogRedaction::rememberSecrets. Reading carries two flags and the list found; hiddenIn, allIn and
 * textsIn differ only in those flags, while fieldsOf looks at a record's top-level fields alone.
 */
#include "foundation/logging/SecretMembers.h"

#include "foundation/logging/LogRedaction.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Past this a double holds no whole number exactly.
constexpr double kLargestWhole = 9007199254740992.0;

// The object or array a text holds, where it holds nothing else.
std::optional<QJsonValue> jsonIn(const QString& text) {
    // Only a text whose first non-blank unit opens an object or array is parsed, so strings such
    // as "42" or "true" stay whole.
    const auto first = std::ranges::find_if_not(text, [](QChar unit) { return unit.isSpace(); });
    if (first == text.end() || (*first != u'{' && *first != u'[')) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

std::optional<QString> wholeNumber(const QJsonValue& value) {
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || std::abs(number) > kLargestWhole) {
        return std::nullopt;
    }
    return QString::number(static_cast<qint64>(number));
}

// Collects the secrets a value holds.
struct Reading {
    // Every value inside is one, not only those of hidden keys.
    bool every = false;
    bool numbers = true;
    QStringList found;

    void read(const QJsonValue& value, bool hidden) {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // An entry that names its value: {"key": "account-user_token", "value": …}.
            const bool namedHidden = LogRedaction::isHiddenKey(object.value(u"key").toString()) ||
                                     LogRedaction::isHiddenKey(object.value(u"name").toString());
            for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
                // A member is hidden by its own key, by every, or as the "value" of a named hidden
                // entry; a hidden parent does not pass down, so {"token": {"id": "x"}} yields
                // nothing unless "id" is itself a hidden key.
                read(member.value(), every || LogRedaction::isHiddenKey(member.key()) ||
                                         (namedHidden && member.key() == u"value"));
            }
        } else if (value.isArray()) {
            for (const QJsonValue& item : value.toArray()) {
                // Array items keep the flag of the key above them.
                read(item, hidden);
            }
        } else if (const std::optional<QJsonValue> json =
                       value.isString() ? jsonIn(value.toString()) : std::nullopt) {
            // A string holding JSON is read as structure under the same flag and never taken
            // whole.
            read(*json, hidden);
        } else if (hidden && value.isString()) {
            found << value.toString();
        } else if (const std::optional<QString> digits = wholeNumber(value);
                   hidden && numbers && digits) {
            found << *digits;
        }
    }
};

QStringList collected(const QJsonValue& value, Reading reading) {
    // Starting with hidden equal to every makes a bare top-level string or number count under
    // allIn and textsIn, but not under hiddenIn.
    reading.read(value, reading.every);
    return std::move(reading.found);
}

}  // namespace

QStringList SecretMembers::hiddenIn(const QJsonValue& value) {
    return collected(value, {});
}

QStringList SecretMembers::allIn(const QJsonValue& value) {
    return collected(value, {.every = true});
}

QStringList SecretMembers::textsIn(const QJsonValue& value) {
    return collected(value, {.every = true, .numbers = false});
}

QStringList SecretMembers::fieldsOf(const QJsonObject& record) {
    QStringList found;
    for (auto field = record.constBegin(); field != record.constEnd(); ++field) {
        if (!LogRedaction::isHiddenKey(field.key())) {
            continue;
        }
        // No recursion and no reading of JSON inside strings here: a hidden field holding "{...}"
        // is taken whole, and objects, arrays and booleans are skipped.
        if (field.value().isString()) {
            found << field.value().toString();
        } else if (const std::optional<QString> digits = wholeNumber(field.value())) {
            found << *digits;
        }
    }
    return found;
}

void SecretMembers::rememberHidden(const QJsonValue& value, SecretSource source) {
    LogRedaction::rememberSecrets(hiddenIn(value), source);
}

void SecretMembers::rememberAll(const QJsonValue& value, SecretSource source) {
    LogRedaction::rememberSecrets(allIn(value), source);
}
