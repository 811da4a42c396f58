/*
 * Decodes a login record, given as text or as a JSON value, into a KXDomesticUser, and does so
 * leniently. Each field is read by a converter that accepts several JSON forms and gives none
 * instead of failing. Only input that is not a JSON object yields no user. The decoded user's own
 * JSON form then goes to log redaction, so its secrets are masked in later log lines.
 */
#include "web/LoginRecordDecoder.h"

#include "foundation/json/JsonReader.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretMembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

// Text from a JSON string, or from a number that JsonReader reads as an integer: 42 gives "42".
// Any other value gives none.
std::optional<QString> LoginRecordDecoder::text(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (const JsonField<qint64> number = JsonReader::asInt64(value); number.hasValue()) {
        return QString::number(number.value());
    }
    return std::nullopt;
}

// Integer from a number, a bool (true gives 1) or a string with its surrounding whitespace
// trimmed: " 7 " gives 7, while "7a" gives none.
std::optional<qint64> LoginRecordDecoder::integer(const QJsonValue& value) {
    if (const JsonField<qint64> number = JsonReader::asInt64(value); number.hasValue()) {
        return number.value();
    }
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return parsed;
        }
    }
    return std::nullopt;
}

// Accepts a JSON bool, an integer of 0 or 1 by integer's rules ("1", " 0 " and 1 all work, but 2
// does not), or the text true or false in any case, with whitespace trimmed.
std::optional<bool> LoginRecordDecoder::boolean(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (const std::optional<qint64> number = integer(value);
        number && (*number == 0 || *number == 1)) {
        return *number == 1;
    }
    if (value.isString()) {
        const QString lowered = value.toString().trimmed().toLower();
        if (lowered == QLatin1String("true")) {
            return true;
        }
        if (lowered == QLatin1String("false")) {
            return false;
        }
    }
    return std::nullopt;
}

// Text that fails to parse, or whose top level is not an object, gives none.
std::optional<KXDomesticUser> LoginRecordDecoder::decode(const QString& jsonText) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(jsonText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return decode(QJsonValue(document.object()));
}

std::optional<KXDomesticUser> LoginRecordDecoder::decode(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const auto textAt = [&](const char* key) { return text(object.value(QLatin1String(key))); };
    const auto integerAt = [&](const char* key) {
        return integer(object.value(QLatin1String(key)));
    };

    // A missing uid or token becomes empty text; the record still decodes.
    KXDomesticUser user(textAt("uid").value_or(QString()), textAt("token").value_or(QString()));
    user.username = textAt("username");
    user.nickname = textAt("nickname");
    user.portraiturl = textAt("portraiturl");
    user.isbindphone = integerAt("isbindphone");
    user.isadult = integerAt("isadult");
    user.phone = textAt("phone");
    user.firstlogin = integerAt("firstlogin");
    user.isreg = integerAt("isreg");
    user.realname = textAt("realname");
    user.cardID = textAt("cardID");
    // isbindwxqq is converted only when it is present; otherwise the user keeps its default.
    if (const std::optional<qint64> bind = integerAt("isbindwxqq")) {
        user.isbindwxqq = KXDomesticUser::thirdBindTypeFromRaw(*bind);
    }
    user.sign = textAt("sign");
    user.kxOrbVerify = integerAt("kxOrbVerify");
    // An absent or non-array thirdAccountList yields no accounts. Non-object entries are skipped.
    // Each object yields one account, even one whose fields are all absent.
    const QJsonArray accounts = object.value(QLatin1String("thirdAccountList")).toArray();
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject fields = entry.toObject();
        KXDomesticUserThirdAccount account;
        // The type is read as text, so a numeric type 2 reaches typeFromRaw as "2".
        if (const auto type = text(fields.value(QLatin1String("thirdAccountType")))) {
            account.thirdAccountType = KXDomesticUserThirdAccount::typeFromRaw(*type);
        }
        account.thirdAccountNickName = text(fields.value(QLatin1String("thirdAccountNickName")));
        account.thirdAccountPortrait = text(fields.value(QLatin1String("thirdAccountPortrait")));
        user.thirdAccountList.append(account);
    }
    user.unsetPassword = boolean(object.value(QLatin1String("unsetPassword")));
    user.createTime = textAt("createTime");
    // The record's own secrets, as the client keeps them; nothing else the page put beside them.
    LogRedaction::rememberSecrets(SecretMembers::fieldsOf(user.toJson()), SecretSource::own);
    return user;
}
