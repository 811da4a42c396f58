/*
 * Turns API reply bytes into JSON values whose object keys are camel case, and turns failed
 * replies into NetworkError values. parseJson accepts a whole document or a lone scalar, has
 * SecretMembers remember hidden members from the value as received, then rewrites keys at every
 * depth through convertKeys, which renames each key with convertFromSnakeCase. mapTransportFailure
 * picks the error kind from the status code and body, decoding the error envelope only for
 * statuses below 500 that carry a body.
 */
#include "api/ResponseParser.h"

#include "foundation/logging/SecretMembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Arrays and objects are rebuilt with converted keys at every depth; any other value comes back as
// it is.
QJsonValue convertKeys(const QJsonValue& value) {
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) {
            array.append(convertKeys(element));
        }
        return array;
    }
    if (!value.isObject()) {
        return value;
    }
    const QJsonObject source = value.toObject();
    QJsonObject converted;
    for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
        const QString key = ResponseParser::convertFromSnakeCase(it.key());
        // A key that is already camel case wins over a snake-case spelling of the same name.
        if (key != it.key() && source.contains(key)) {
            continue;
        }
        converted.insert(key, convertKeys(it.value()));
    }
    return converted;
}

}  // namespace

NetworkError ResponseParser::mapTransportFailure(const APIReply& reply) {
    // Without a status code, the reply's own error is used, else a generic one with code 0.
    if (!reply.statusCode) {
        return NetworkError::networkError(reply.error.value_or(
            Error{QStringLiteral("NetworkError"), 0, QStringLiteral("未知错误")}));
    }
    const int status = *reply.statusCode;
    if (status >= 500) {
        return NetworkError::serverError(status, QStringLiteral("服务器错误"));
    }
    if (!reply.body || reply.body->isEmpty()) {
        return NetworkError::serverError(status, QStringLiteral("请求失败"));
    }
    // Only statuses below 500 with a non-empty body get here; the envelope's code, when present,
    // takes precedence over the HTTP status.
    const Result<KXAPIResponse<EmptyResponse>> envelope =
        decode<KXAPIResponse<EmptyResponse>>(*reply.body);
    if (!envelope) {
        return NetworkError::serverError(status, QStringLiteral("请求失败"));
    }
    return NetworkError::apiError(envelope.value().code.value_or(status), envelope.value().msg);
}

Result<QJsonValue> ResponseParser::parseJson(const QByteArray& bytes) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    QJsonValue value;
    if (error.error == QJsonParseError::NoError) {
        value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    } else {
        // A lone number, text, boolean or null is a whole JSON text too; wrapping it in an array
        // lets the document parser read it without accepting anything more.
        QJsonParseError wrappedError{};
        // "42" fails alone but "[42]" gives one number; "1,2" gives two elements and is rejected.
        document = QJsonDocument::fromJson('[' + bytes + ']', &wrappedError);
        if (wrappedError.error != QJsonParseError::NoError || document.array().size() != 1 ||
            document.array().at(0).isArray() || document.array().at(0).isObject()) {
            // The message reports the first parse's error and offset, which refer to the bytes as
            // given.
            return DecodingError::make(DecodingError::dataCorrupted, {},
                                       QStringLiteral("不是有效的 JSON (%1, 位置 %2)")
                                           .arg(error.errorString())
                                           .arg(error.offset));
        }
        value = document.array().at(0);
    }
    // This runs before key conversion, so hidden members are remembered under their received
    // names.
    SecretMembers::rememberHidden(value, SecretSource::received);
    return convertKeys(value);
}

QString ResponseParser::convertFromSnakeCase(const QString& key) {
    const qsizetype first = [&] {
        qsizetype i = 0;
        while (i < key.size() && key.at(i) == QLatin1Char('_')) {
            ++i;
        }
        return i;
    }();
    if (first == key.size()) {
        return key;
    }
    qsizetype last = key.size() - 1;
    while (last > first && key.at(last) == QLatin1Char('_')) {
        --last;
    }
    const QString core = key.mid(first, last - first + 1);
    const QStringList words = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A one-word key such as "Name" or "_id_" is returned unchanged, case included.
    if (words.size() <= 1) {
        return key;
    }
    QString camel = words.first().toLower();
    for (qsizetype i = 1; i < words.size(); ++i) {
        camel += words.at(i).left(1).toUpper() + words.at(i).mid(1).toLower();
    }
    // "__user_ID_" gives first 2, last 8, words "user" and "ID", and "__userId_"; an inner "a__b"
    // becomes "aB".
    return key.left(first) + camel + key.mid(last + 1);
}
