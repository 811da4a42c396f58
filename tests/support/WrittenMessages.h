#pragma once

#include "MessageWriters.h"

#include "foundation/logging/LogRedaction.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <random>
#include <utility>

// Page objects and forms with known secrets under hidden keys at random depths and known ordinary
// members around them, an ordinary one right after each hidden one, written as real writers write
// them (MessageWriters): objects by QJsonDocument compact and indented; by node's JSON.stringify
// with and without an indent of 2, util.inspect on one line, over lines and as console.log writes
// it (a long text with line breaks in pieces joined by " +"), its entries by JSON.stringify with an
// indent of 2 and as a Map of class instances by util.inspect, and
// encodeURIComponent(JSON.stringify(…)) in an address; by python3's json.dumps with ensure_ascii on
// and off, without an indent and with 2, repr, pprint (a long text in pieces one under another)
// and repr of its items as tuples with texts as bytes; forms by QUrl::toPercentEncoding,
// URLSearchParams and querystring, each once and inside another form's field. Secrets are shaped
// as real ones: JWTs, base64 with its padding, values after "Bearer " or "Basic ", passwords with
// "'", ")", ";", "&", "," and blanks, Chinese, private keys over lines. The ordinary members hold
// texts with brackets (also inside: "unexpected token: { at line 3"), quotes, backslashes, "，" and
// "。", words of hidden names, numbers after personal numbers and prose with a credential after its
// scheme's word. What the mask must do with each message: no part of a secret shows, and every
// ordinary member outside a hidden value shows whole, name and value. A message in a form the mask
// does not read by design names that departure; its findings are counted apart.
class WrittenMessages {
public:
    struct Message {
        QString text;
        // The secrets' parts: letters and digits that every writer writes as they are.
        QStringList secrets;
        // As its writer wrote it.
        QStringList shown;
        QString departure;
    };
    struct Departure {
        qsizetype messages = 0;
        qsizetype secretsShown = 0;
        qsizetype membersHidden = 0;
    };
    struct Counts {
        qsizetype messages = 0;
        qsizetype secrets = 0;
        qsizetype shown = 0;
        QMap<QString, Departure> departures;
    };

    // The ways each object and each form is written.
    static constexpr int kObjectWays = 17;
    static constexpr int kFormWays = 6;

    explicit WrittenMessages(quint64 seed) : m_random(seed) {}

    // `objects` page objects and `forms` forms, each written every way; node and python3 write
    // theirs of all of them in one batch each. Empty where a writer gave no answer.
    QList<Message> write(int objects, int forms, MessageWriters& writers) {
        QList<Draft> drafts;
        QJsonArray batchObjects;
        QJsonArray batchForms;
        for (int i = 0; i < objects; ++i) {
            drafts.append(Draft{});
            const QJsonObject value = object(0, drafts.back());
            QJsonArray members;
            for (const auto& [name, member] : drafts.back().members) {
                members.append(QJsonArray{name, member});
            }
            batchObjects.append(QJsonObject{{"value", value}, {"members", members}});
        }
        for (int i = 0; i < forms; ++i) {
            drafts.append(Draft{});
            batchForms.append(form(drafts.back()));
        }
        const auto [byNode, byPython] =
            writers.write(QJsonObject{{"objects", batchObjects}, {"forms", batchForms}});
        if (byNode.isEmpty() || byPython.isEmpty()) {
            return {};
        }
        QList<Message> messages;
        for (int i = 0; i < objects; ++i) {
            const QJsonObject value = batchObjects[i][QStringLiteral("value")].toObject();
            for (const auto& [text, separator] :
                 {std::pair{QJsonDocument(value).toJson(QJsonDocument::Compact), ":"},
                  std::pair{QJsonDocument(value).toJson(QJsonDocument::Indented), ": "}}) {
                messages.append(pageMessage(drafts[i], QString::fromUtf8(text), separator));
            }
            for (const QJsonObject& writer : {byNode, byPython}) {
                for (const QJsonValue way : writer[QStringLiteral("objects")][i].toArray()) {
                    messages.append(writtenMessage(drafts[i], way.toArray()));
                }
            }
        }
        for (int i = 0; i < forms; ++i) {
            const Draft& draft = drafts[objects + i];
            QStringList once;
            QStringList twice;
            for (const auto& [name, value] : draft.pairs) {
                once << encoded(name) + u'=' + encoded(value);
                twice << encoded(once.back());
            }
            const QString prefix = pick(kFormPrefixes);
            const QString field =
                QStringLiteral("data=") + encoded(once.join(u'&')) + QStringLiteral("&from=page");
            messages << Message{prefix + once.join(u'&'), draft.secrets, ordinary(draft, once)}
                     << Message{prefix + field, draft.secrets, ordinary(draft, twice)};
            for (const QJsonValue way : byNode[QStringLiteral("forms")][i].toArray()) {
                QStringList pairs;
                for (const QJsonValue pair : way[1].toArray()) {
                    pairs << pair.toString();
                }
                messages << Message{prefix + way[0].toString(), draft.secrets,
                                    ordinary(draft, pairs)};
            }
        }
        return messages;
    }

    // What the mask shows of a message that it must not, or hides that it must show; empty for
    // none, and for a departure, whose findings are counted apart. A secret or member the message
    // does not hold as written is the generator's finding.
    static QString findingIn(const Message& message, Counts& counts) {
        const QString masked = LogRedaction::maskedLine(message.text);
        ++counts.messages;
        QString shows;
        QString hidden;
        for (const QString& secret : message.secrets) {
            ++counts.secrets;
            if (!message.text.contains(secret)) {
                return QStringLiteral("the generator's secret %1 is not in %2")
                    .arg(secret, message.text);
            }
            if (shows.isEmpty() && masked.contains(secret)) {
                shows =
                    QStringLiteral("secret %1 in %2 shows: %3").arg(secret, message.text, masked);
            }
        }
        for (const QString& member : message.shown) {
            ++counts.shown;
            if (!message.text.contains(member)) {
                return QStringLiteral("the generator's member %1 is not in %2")
                    .arg(member, message.text);
            }
            if (hidden.isEmpty() && !masked.contains(member)) {
                hidden = QStringLiteral("%1 in %2 is hidden: %3").arg(member, message.text, masked);
            }
        }
        if (message.departure.isEmpty()) {
            return shows.isEmpty() ? hidden : shows;
        }
        Departure& departure = counts.departures[message.departure];
        ++departure.messages;
        departure.secretsShown += shows.isEmpty() ? 0 : 1;
        departure.membersHidden += hidden.isEmpty() ? 0 : 1;
        return {};
    }

private:
    // What an object or form holds besides its text: the secrets under its hidden keys, its
    // ordinary members outside hidden values and the parts of ordinary texts that show as they
    // are; a form's pairs, and which of them are ordinary.
    struct Draft {
        QStringList secrets;
        // Whether a hidden key holds an object or array.
        bool structure = false;
        QList<std::pair<QString, QJsonValue>> members;
        QStringList fragments;
        QList<std::pair<QString, QString>> pairs;
        // The form's ordinary pairs, by their place in `pairs`.
        QList<qsizetype> ordinary;
    };

    static constexpr int kDeepest = 4;
    inline static const QStringList kCredentials = {
        "token", "sign", "password",     "accessToken",   "access_token", "apiKey",    "secret",
        "ak",    "sk",   "refreshToken", "securityToken", "privateKey",   "signature", "pwd"};
    inline static const QStringList kPersonal = {"phone", "mobile", "phoneNumber", "idCard",
                                                 "realName"};
    inline static const QStringList kStructureKeys = {"credentials", "token", "cookie",
                                                      "password",    "sign",  "authParams"};
    inline static const QStringList kOrdinaryNames = {
        "deviceId",   "status",       "error",      "msg",       "note",       "lang",
        "count",      "title",        "path",       "tokenType", "mappingKey", "signInDays",
        "phoneModel", "passwordHint", "deviceName", "lastLogin", "orderNo",    "isbindphone",
        "code",       "uid",          "result",     "desc"};
    inline static const QStringList kContainers = {"data",  "device", "list",
                                                   "extra", "result", "items"};
    inline static const QStringList kTexts = {"unexpected token: {",
                                              "unexpected token: [",
                                              "expected } after {x}",
                                              "[1, 2, 3]",
                                              "a ] b } c",
                                              "say \"hi\" now",
                                              "it's done",
                                              "don't",
                                              "\"quoted\"",
                                              "C:\\dir\\",
                                              "\\",
                                              "a\\b",
                                              "C:\\Users\\x\\",
                                              "已签到，连续 3 天",
                                              "完成。",
                                              "设备在线，请稍候。",
                                              "签到成功：+5 积分",
                                              "token expired",
                                              "sign in",
                                              "password reset",
                                              "phone model",
                                              "mobile network",
                                              "the cookie policy",
                                              "Authorization required",
                                              "50% off",
                                              "x&y=z"};
    // A bracket inside an ordinary text after a hidden name: what it opens is hidden to the text's
    // close, what follows the text shows.
    inline static const QStringList kBracketsInsideTexts = {"unexpected token: { at line 3",
                                                            "bad sign: [ at 7"};
    // A hidden key's object or array written with URL escapes is hidden to the end of the form's
    // field around it, members after it included.
    inline static const QString kEscapedStructure =
        QStringLiteral("escaped object or array to its field's end");
    inline static const QStringList kPagePrefixes = {"js: ", "js: 登录结果 ", "js: [page] reply ",
                                                     "📝 写入日志: "};
    inline static const QStringList kFormPrefixes = {
        "js: POST /api/login body: ", "📤 表单: ", "js: GET https://h.example/p?"};

    quint64 below(quint64 bound) { return m_random() % bound; }
    bool chance(int percent) { return below(100) < static_cast<quint64>(percent); }
    QString pick(const QStringList& list) {
        return list[static_cast<qsizetype>(below(static_cast<quint64>(list.size())))];
    }
    QString digits(int count, char16_t lowest = u'0', char16_t highest = u'9') {
        QString text;
        for (int i = 0; i < count; ++i) {
            text += QChar(static_cast<char16_t>(lowest + below(highest - lowest + 1)));
        }
        return text;
    }
    // Unique: letters and digits no ordinary text holds. Each is one part of a secret.
    QString secretPart(Draft& draft) {
        draft.secrets << QStringLiteral("Zq") + digits(4, u'A', u'Z') + digits(6);
        return draft.secrets.back();
    }
    QString jwt(Draft& draft) {
        return QStringLiteral("eyJ") + secretPart(draft) + QStringLiteral(".eyJ") +
               secretPart(draft) + u'.' + secretPart(draft);
    }
    QString base64(Draft& draft) {
        return secretPart(draft) + pick({"+", "/", ""}) + secretPart(draft) + pick({"=", "=="});
    }
    QString schemeAndCredential(Draft& draft) {
        return chance(50) ? pick({"Bearer ", "bearer "}) + jwt(draft)
                          : QStringLiteral("Basic ") + base64(draft);
    }
    // A credential as real ones are written: a word, a JWT, base64 with its padding, one after its
    // scheme's word, a password with punctuation and blanks, with Chinese, or a private key.
    QString credential(Draft& draft) {
        switch (below(7)) {
            case 0:
                return secretPart(draft);
            case 1:
                return jwt(draft);
            case 2:
                return base64(draft);
            case 3:
                return schemeAndCredential(draft);
            case 4: {
                QString password = secretPart(draft);
                for (int i = 0, n = 1 + static_cast<int>(below(3)); i < n; ++i) {
                    password +=
                        pick({"'", ")", ";", "&", ",", " ", ") ", "; "}) + secretPart(draft);
                }
                return password;
            }
            case 5:
                return QStringLiteral("密钥") + secretPart(draft) + QStringLiteral("，") +
                       secretPart(draft);
            default: {
                QString key = QStringLiteral("-----BEGIN PRIVATE KEY-----\n");
                for (int line = 0; line < 3; ++line) {
                    key += secretPart(draft) + u'/' + secretPart(draft) + u'+' + secretPart(draft) +
                           u'\n';
                }
                return key + QStringLiteral("-----END PRIVATE KEY-----");
            }
        }
    }
    QString mobile() { return QStringLiteral("1") + digits(1, u'3', u'9') + digits(9); }
    QString idCard() {
        const int year = 1950 + static_cast<int>(below(60));
        return QStringLiteral("110105") + QString::number(year) +
               QStringLiteral("%1%2")
                   .arg(1 + below(12), 2, 10, QChar(u'0'))
                   .arg(1 + below(28), 2, 10, QChar(u'0')) +
               digits(3) + (chance(20) ? QStringLiteral("X") : digits(1));
    }
    // Never a mobile or ID-card number: no 9, and not from 13 to 19.
    QString ordinaryNumber(int count) {
        return digits(1, u'2', u'8') + digits(count - 1, u'0', u'8');
    }

    QJsonValue secret(Draft& draft, bool personal) {
        const QString value = personal ? (chance(50) ? mobile() : idCard()) : credential(draft);
        if (personal) {
            draft.secrets << value;
        }
        if (personal && value.size() == 11 && chance(40)) {
            return value.toDouble();
        }
        // A secret text may end as an ordinary one does ("C:\dir\", "{").
        return chance(30) ? QJsonValue(value + u' ' + pick(kTexts)) : QJsonValue(value);
    }

    // A hidden key's structure: every text and number in it is a secret.
    QJsonValue hiddenStructure(Draft& draft, int depth) {
        draft.structure = true;
        if (chance(40)) {
            QJsonArray array;
            for (int i = 0, n = 1 + static_cast<int>(below(3)); i < n; ++i) {
                array.append(depth < kDeepest && chance(40) ? hiddenStructure(draft, depth + 1)
                                                            : secret(draft, false));
            }
            return array;
        }
        QJsonObject object;
        for (int i = 0, n = 1 + static_cast<int>(below(3)); i < n; ++i) {
            const QString name = pick(kOrdinaryNames);
            if (!object.contains(name)) {
                object.insert(name, depth < kDeepest && chance(30)
                                        ? hiddenStructure(draft, depth + 1)
                                        : secret(draft, false));
            }
        }
        return object;
    }

    // An ordinary member's value; `whole`: whether the member shows whole.
    QJsonValue ordinaryValue(Draft& draft, bool& whole) {
        whole = true;
        const quint64 kind = below(10);
        if (kind < 2) {
            return ordinaryNumber(9).toDouble();
        }
        if (kind == 2) {
            whole = false;
            return chance(50) ? QJsonValue(true) : QJsonValue(QJsonValue::Null);
        }
        if (kind == 3) {
            // Numbers after a personal number in an ordinary text: the number is hidden, they show.
            const QString after =
                chance(50) ? ordinaryNumber(11) + QStringLiteral(" online")
                           : QStringLiteral("1") + ordinaryNumber(9) + u' ' + digits(1, u'1', u'8');
            const QString personal = chance(50) ? mobile() : idCard();
            draft.secrets << personal;
            draft.fragments << u' ' + after;
            whole = false;
            return pick({"phone", "mobile", "idCard"}) + QStringLiteral(": ") + personal + u' ' +
                   after;
        }
        if (kind == 4) {
            // What console.log('token:', token) writes of a token with its scheme: the credential
            // is hidden, what follows shows.
            const QString after = chance(50) ? QStringLiteral("expires in 7200") : "ok";
            const QString key = pick({"token", "accessToken", "x-api-key"});
            draft.fragments << u' ' + after;
            whole = false;
            return key + QStringLiteral(": ") + schemeAndCredential(draft) + u' ' + after;
        }
        if (kind == 5) {
            // A bracket inside the text after a hidden name: hidden from there to the text's
            // close, what comes before it shows.
            const QString text = ordinaryNumber(5) + u' ' + pick(kBracketsInsideTexts);
            draft.fragments << text.left(text.indexOf(u':') + 2);
            whole = false;
            return text;
        }
        return ordinaryNumber(5) + u' ' + pick(kTexts);
    }

    // An entry list: a hidden name's value is a secret, another's shows.
    QJsonArray entries(Draft& draft) {
        QJsonArray list;
        for (int i = 0, n = 1 + static_cast<int>(below(3)); i < n; ++i) {
            const bool hidden = chance(50);
            const QString name = hidden
                                     ? pick({"token", "SESSION_TOKEN", "password"})
                                     : pick({"lang", "theme", "SESSION_ID"}) + QString::number(i);
            const QJsonValue value = hidden ? secret(draft, false)
                                            : QJsonValue(ordinaryNumber(6) + QStringLiteral(" zh"));
            if (!hidden) {
                draft.members << std::pair{QStringLiteral("name"), QJsonValue(name)}
                              << std::pair{QStringLiteral("value"), value};
            }
            list.append(QJsonObject{{"name", name}, {"value", value}});
        }
        return list;
    }

    QJsonObject object(int depth, Draft& draft) {
        static const QStringList* const kNames[] = {&kOrdinaryNames, &kCredentials, &kPersonal,
                                                    &kStructureKeys, &kContainers};
        QJsonObject object;
        for (int i = 0, n = 2 + static_cast<int>(below(4)); i < n; ++i) {
            // Ordinary, a credential, a personal field, a hidden key's structure, entries, nested.
            const quint64 roll = below(20);
            const int kind = roll < 7    ? 0
                             : roll < 10 ? 1
                             : roll < 12 ? 2
                             : roll < 14 ? 3
                             : roll < 15 ? 5
                                         : 4;
            const QString name = kind == 5 ? QStringLiteral("fields") : pick(*kNames[kind]);
            if (object.contains(name) || (kind == 4 && depth == kDeepest)) {
                continue;
            }
            bool whole = false;
            QJsonValue value;
            switch (kind) {
                case 0:
                    value = ordinaryValue(draft, whole);
                    break;
                case 1:
                    value = secret(draft, false);
                    break;
                case 2:
                    value = name == QStringLiteral("realName")
                                ? QJsonValue(QStringLiteral("李") + secretPart(draft))
                                : secret(draft, true);
                    break;
                case 3:
                    value = hiddenStructure(draft, depth + 1);
                    break;
                case 5:
                    value = entries(draft);
                    break;
                default:
                    value = chance(30) ? QJsonValue(QJsonArray{this->object(depth + 1, draft)})
                                       : QJsonValue(this->object(depth + 1, draft));
            }
            if (whole) {
                draft.members << std::pair{name, value};
            }
            object.insert(name, value);
            // Right after a hidden member (the object's names are in order), an ordinary one.
            const QString follower = name + QStringLiteral("At");
            if (kind != 0 && kind != 4 && !object.contains(follower)) {
                const QJsonValue text = ordinaryNumber(5) + u' ' + pick(kTexts);
                draft.members << std::pair{follower, text};
                object.insert(follower, text);
            }
        }
        return object;
    }

    QJsonArray form(Draft& draft) {
        QJsonArray pairs;
        // A hidden pair is followed by an ordinary one.
        for (int i = 0, n = 2 + static_cast<int>(below(5)); i < n; ++i) {
            const bool hidden = i + 1 < n && chance(40);
            const QString name =
                hidden ? pick({"token", "sign", "password", "access_token", "api_key", "phone",
                               "idCard", "authorization", "Cookie"})
                       : pick({"deviceId", "lang", "page", "msg", "path", "title", "t"}) +
                             QString::number(i);
            QString value;
            if (name == QStringLiteral("phone") || name == QStringLiteral("idCard")) {
                value = name == QStringLiteral("phone") ? mobile() : idCard();
                draft.secrets << value;
            } else if (hidden) {
                value = name == QStringLiteral("authorization") ? schemeAndCredential(draft)
                        : name == QStringLiteral("Cookie")
                            ? QStringLiteral("sid=") + secretPart(draft) +
                                  QStringLiteral("; uid=") + secretPart(draft)
                            : credential(draft);
            } else {
                value = ordinaryNumber(5) + u' ' + pick(kTexts);
                draft.ordinary << draft.pairs.size();
            }
            draft.pairs << std::pair{name, value};
            pairs.append(QJsonArray{name, value});
            if (hidden) {
                ++i;
                const QString follower = QStringLiteral("n") + QString::number(i);
                draft.ordinary << draft.pairs.size();
                draft.pairs << std::pair{follower, ordinaryNumber(5) + u' ' + pick(kTexts)};
                pairs.append(QJsonArray{follower, draft.pairs.back().second});
            }
        }
        return pairs;
    }

    Message pageMessage(const Draft& draft, const QString& text, const QString& separator) {
        QStringList shown = draft.fragments;
        for (const auto& [name, value] : draft.members) {
            const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            shown << u'"' + name + u'"' + separator +
                         QString::fromUtf8(json.mid(1, json.size() - 2));
        }
        return Message{pick(kPagePrefixes) + text, draft.secrets, shown, {}};
    }

    // A way node or python3 wrote an object: [text, members as written there, departure], and
    // `true` where it breaks texts in pieces, so that only the fragments it left whole can show.
    // Written with URL escapes, it is an address's parameter, and the fragments of its texts are
    // escaped as encodeURIComponent escapes them.
    Message writtenMessage(const Draft& draft, const QJsonArray& way) {
        const QString text = way[0].toString();
        const bool escaped = text.startsWith(QStringLiteral("%7B"));
        const bool inPieces = way[3].toBool();
        QStringList shown;
        for (const QString& fragment : draft.fragments) {
            if (!inPieces || text.contains(fragment)) {
                shown << (escaped ? QString::fromLatin1(QUrl::toPercentEncoding(fragment, "!~*'()"))
                                  : fragment);
            }
        }
        for (const QJsonValue member : way[1].toArray()) {
            shown << member.toString();
        }
        const QString prefix =
            escaped ? QStringLiteral("js: GET https://h.example/p?data=") : pick(kPagePrefixes);
        const QString suffix = escaped ? QStringLiteral("&from=page") : QString();
        const QString departure = !way[2].toString().isEmpty() ? way[2].toString()
                                  : escaped && draft.structure ? kEscapedStructure
                                                               : QString();
        return Message{prefix + text + suffix, draft.secrets, shown, departure};
    }

    // The form's ordinary pairs out of all its pairs as one writer wrote them.
    static QStringList ordinary(const Draft& draft, const QStringList& pairs) {
        QStringList shown;
        for (const qsizetype at : draft.ordinary) {
            shown << pairs.value(at);
        }
        return shown;
    }

    static QString encoded(const QString& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    }

    std::mt19937_64 m_random;
};
