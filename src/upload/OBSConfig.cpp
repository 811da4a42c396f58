/*
 * Decodes the JSON answer that carries an upload credential into an OBSCredentialEncryptResponse.
 * The text must parse as a JSON object, and its secret members go to log redaction before any
 * field is read. Then msg, code and an optional data object are decoded, and data, when present,
 * is decoded on its own into an OBSConfig. Every failure here becomes an Error of domain
 * "DecodingError" with code 0, so only its message tells failures apart.
 */
#include "upload/OBSConfig.h"

#include "foundation/json/RecordDecoder.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretMembers.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

Error decodingError(const QString& message) {
    return Error{QStringLiteral("DecodingError"), 0, message};
}

// Turns a key that failed to decode into its message. Any presence other than missing counts as a
// type mismatch. The trailing bool is ignored.
Error keyError(const QString& key, JsonPresence found, bool) {
    return decodingError(found == JsonPresence::missing
                             ? QStringLiteral("缺少键 \"%1\"").arg(key)
                             : QStringLiteral("键 \"%1\" 的类型不匹配").arg(key));
}

// Under firstFailureSticks, the error reported is the one for the first key that failed, in the
// order the reads below run.
RecordDecoder decoderOf(QJsonObject object) {
    return RecordDecoder(std::move(object), keyError,
                         RecordDecoder::FailurePolicy::firstFailureSticks);
}

// cdn is the only optional member; every other key must be present with the right type. The keys
// are read in this order, so with both ak and token missing, finish reports ak.
Result<OBSConfig> decodeConfig(const QJsonObject& object) {
    RecordDecoder decoder = decoderOf(object);
    OBSConfig config;
    config.cdn = decoder.optionalString(QStringLiteral("cdn"));
    config.ak = decoder.requiredString(QStringLiteral("ak"));
    config.sk = decoder.requiredString(QStringLiteral("sk"));
    config.bucket = decoder.requiredString(QStringLiteral("bucket"));
    config.endPoint = decoder.requiredString(QStringLiteral("endPoint"));
    config.token = decoder.requiredString(QStringLiteral("token"));
    config.validSecond = decoder.requiredInt64(QStringLiteral("validSecond"));
    config.expiredAt = decoder.requiredInt64(QStringLiteral("expiredAt"));
    return decoder.finish(std::move(config));
}

}  // namespace

Result<OBSCredentialEncryptResponse> OBSCredentialEncryptResponse::decode(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse error keeps its own text in the message. A well-formed document whose top level is
    // an array or a scalar gets the bare message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return decodingError(
            parseError.error != QJsonParseError::NoError
                ? QStringLiteral("数据格式不正确: %1").arg(parseError.errorString())
                : QStringLiteral("数据格式不正确"));
    }
    // The access key, secret key and security token, in place of those of the last credential.
    LogRedaction::rememberSecretsOf(QStringLiteral("upload"),
                                    SecretMembers::hiddenIn(document.object()), SecretSource::own);
    // The secrets are remembered before decoding, so they are masked in later logs even when the
    // decoding below fails.
    RecordDecoder decoder = decoderOf(document.object());
    OBSCredentialEncryptResponse response;
    response.msg = decoder.requiredString(QStringLiteral("msg"));
    response.code = decoder.requiredInt64(QStringLiteral("code"));
    const std::optional<QJsonObject> data = decoder.optionalObject(QStringLiteral("data"));
    // msg, code and data are checked before data's contents, so a bad top-level key is reported
    // ahead of any fault inside data.
    if (const std::optional<Error>& failure = decoder.failure()) {
        return *failure;
    }
    // An absent data object leaves response.data unset and still succeeds. A data object that is
    // present but malformed fails the whole response.
    if (data) {
        Result<OBSConfig> config = decodeConfig(*data);
        if (!config) {
            return config.error();
        }
        response.data = std::move(config).value();
    }
    return response;
}
