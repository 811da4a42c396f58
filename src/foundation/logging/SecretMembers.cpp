#include "foundation/logging/SecretMembers.h"

#include "foundation/logging/LogRedaction.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Past this a double holds no whole number exactly.
constexpr double kLargestWhole = 9007199254740992.0;

void remember(const QJsonValue& value, bool hidden) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // An entry that names its value: {"key": "account-user_token", "value": …}.
        const bool namedHidden = LogRedaction::isHiddenKey(object.value(u"key").toString()) ||
                                 LogRedaction::isHiddenKey(object.value(u"name").toString());
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            remember(member.value(), hidden || LogRedaction::isHiddenKey(member.key()) ||
                                         (namedHidden && member.key() == u"value"));
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            remember(item, hidden);
        }
    } else if (hidden && value.isString()) {
        LogRedaction::rememberSecret(value.toString());
    } else if (const double number = value.toDouble(); hidden && value.isDouble() &&
                                                       std::trunc(number) == number &&
                                                       std::abs(number) <= kLargestWhole) {
        LogRedaction::rememberSecret(QString::number(static_cast<qint64>(number)));
    }
}

}  // namespace

void SecretMembers::rememberHidden(const QJsonValue& value) {
    remember(value, false);
}

void SecretMembers::rememberAll(const QJsonValue& value) {
    remember(value, true);
}
