#include "foundation/logging/SecretMembers.h"

#include "foundation/logging/LogRedaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Past this a double holds no whole number exactly.
constexpr double kLargestWhole = 9007199254740992.0;

// The object or array a text holds, where it holds nothing else.
std::optional<QJsonValue> jsonIn(const QString& text) {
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

// `all`: every value inside is one.
void remember(const QJsonValue& value, bool hidden, bool all, SecretSource source) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // An entry that names its value: {"key": "account-user_token", "value": …}.
        const bool namedHidden = LogRedaction::isHiddenKey(object.value(u"key").toString()) ||
                                 LogRedaction::isHiddenKey(object.value(u"name").toString());
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            remember(member.value(),
                     all || LogRedaction::isHiddenKey(member.key()) ||
                         (namedHidden && member.key() == u"value"),
                     all, source);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            remember(item, hidden, all, source);
        }
    } else if (const std::optional<QJsonValue> json =
                   value.isString() ? jsonIn(value.toString()) : std::nullopt) {
        remember(*json, hidden, all, source);
    } else if (hidden && value.isString()) {
        LogRedaction::rememberSecret(value.toString(), source);
    } else if (const double number = value.toDouble(); hidden && value.isDouble() &&
                                                       std::trunc(number) == number &&
                                                       std::abs(number) <= kLargestWhole) {
        LogRedaction::rememberSecret(QString::number(static_cast<qint64>(number)), source);
    }
}

}  // namespace

void SecretMembers::rememberHidden(const QJsonValue& value, SecretSource source) {
    remember(value, false, false, source);
}

void SecretMembers::rememberAll(const QJsonValue& value, SecretSource source) {
    remember(value, true, true, source);
}
