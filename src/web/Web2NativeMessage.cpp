/*
 * Turns a page's message, given as a JSON object, a variant map or JSON text, into a
 * Web2NativeMessage and back. The map and text paths both end in the object overload, which first
 * has hidden members' values remembered, then needs a usable "type"; "macrequestid" is optional
 * and "data" is kept as the JSON it holds. intValue reads whole numbers out of data, and
 * toDictionary writes the same keys back.
 */
#include "web/Web2NativeMessage.h"

#include "foundation/json/JsonReader.h"
#include "foundation/json/RecordDecoder.h"
#include "foundation/logging/SecretMembers.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString kTypeKey = QStringLiteral("type");
const QString kRequestIdKey = QStringLiteral("macrequestid");
const QString kDataKey = QStringLiteral("data");

std::optional<qint64> integerIn(const JsonReader& reader, const QString& key) {
    // A boolean is tried before int64, so {"on": true} gives 1.
    if (const JsonField<bool> flag = reader.boolean(key); flag.hasValue()) {
        return flag.value() ? 1 : 0;
    }
    return reader.int64(key).optional();
}

}  // namespace

std::optional<Web2NativeMessage> Web2NativeMessage::fromDictionary(const QJsonObject& dictionary) {
    // Runs before the type check, so even a dropped message has its hidden values remembered.
    SecretMembers::rememberHidden(dictionary, SecretSource::received);
    // A page message is taken or dropped whole; only the type must be usable.
    RecordDecoder decoder(dictionary, QStringLiteral("Web2NativeMessage"));
    const std::optional<QString> type = decoder.optionalString(kTypeKey);
    if (!type) {
        return std::nullopt;
    }
    Web2NativeMessage message;
    message.type = *type;
    message.macrequestid = decoder.optionalString(kRequestIdKey);
    if (const auto data = dictionary.constFind(kDataKey); data != dictionary.constEnd()) {
        message.data = data.value();
    }
    return message;
}

std::optional<Web2NativeMessage> Web2NativeMessage::fromDictionary(const QVariantMap& dictionary) {
    return fromDictionary(QJsonObject::fromVariantMap(dictionary));
}

std::optional<Web2NativeMessage> Web2NativeMessage::fromJSONString(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Well-formed JSON whose top is an array or scalar is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromDictionary(document.object());
}

std::optional<qint64> Web2NativeMessage::intValue(const QString& key) const {
    // Data that is no object reads as an empty one, so every key then gives nullopt.
    const JsonReader reader(data.toObject());
    if (auto value = integerIn(reader, key)) {
        return value;
    }
    // The other spelling is tried only when the exact key has no number.
    if (key == QLatin1String("deviceId")) {
        return integerIn(reader, QStringLiteral("deviceid"));
    }
    if (key == QLatin1String("deviceid")) {
        return integerIn(reader, QStringLiteral("deviceId"));
    }
    return std::nullopt;
}

QJsonObject Web2NativeMessage::toDictionary() const {
    QJsonObject dictionary{{kTypeKey, type}, {kDataKey, data}};
    if (macrequestid) {
        dictionary.insert(kRequestIdKey, *macrequestid);
    }
    return dictionary;
}
