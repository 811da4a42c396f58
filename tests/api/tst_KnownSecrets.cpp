#include "WordsReply.h"

#include "foundation/logging/KnownSecrets.h"
#include "foundation/logging/LogLineMasker.h"
#include "foundation/logging/LogRedaction.h"
#include "foundation/logging/SecretForms.h"
#include "foundation/logging/SecretMembers.h"
#include "foundation/settings/SettingsManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

// Remembered secrets: a token, one with every character writers escape, one with a character of
// two units, a session cookie's value, a phone number.
const QString kToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjF9.Zq7Wx9Kp4Vb2");
const QString kEscaped = QString::fromUtf16(u"Zq\"7\\Wö/x 秘+9=");
const QString kAstral = QString::fromUtf16(u"🔑Σecret-v4lue");
const QString kSession = QStringLiteral("S3ss10nV4lu3Xq");
const QString kPhone = QStringLiteral("13912345678");

// A device's credentials as a JSON text.
const char* const kAuthParams =
    "{\"auth_params\":\"{\\\"token\\\":\\\"apInnerTok9Qz7Wx\\\",\\\"ts\\\":1765600000}\"}";
// The page's record of its sign-in, a JSON text as a setting's value.
const char* const kLoginInfoSetting =
    "{\"key\":\"frontend-new-login-info\",\"value\":\"{\\\"uid\\\":\\\"u7\\\",\\\"token\\\":"
    "\\\"frontTok3nQz9WxAb\\\",\\\"phone\\\":\\\"13811112222\\\"}\"}";

// Units of long values: a token's, a JWT's and, besides ASCII, characters that every writer escapes
// (Chinese, a character of two units, quotes and controls).
const QString kBase64Units =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const QString kBase64UrlUnits =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
const QString kWideUnits = QString::fromUtf16(u"秘密令牌鑰匙Zq7ö\"🔑/+ \t");

// `size` units drawn from `units`, the same for the same seed, with "." at `dots` and a base64
// text's padding at the end.
QString longValue(qsizetype size, const QString& units, const QList<qsizetype>& dots = {},
                  unsigned seed = 0) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(size) + seed);
    QString value;
    while (value.size() < size) {
        const QChar unit = units[static_cast<qsizetype>(random() % units.size())];
        // A character of two units whole, or none of it.
        if (unit.isLowSurrogate() || (unit.isHighSurrogate() && value.size() + 2 > size)) {
            continue;
        }
        value += unit;
        if (unit.isHighSurrogate()) {
            value += units[units.indexOf(unit) + 1];
        }
    }
    for (const qsizetype at : dots) {
        value[at] = u'.';
    }
    if (units == kBase64Units) {
        value[size - 1] = u'=';
    }
    return value;
}

// The line with the runs the set's values cover read "***".
QString hiddenBy(KnownSecrets& secrets, const QString& line) {
    QString shown = line;
    const SecretMatcher::Spans runs = secrets.spans(line);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        shown.replace(run->first, run->second - run->first, QStringLiteral("***"));
    }
    return shown;
}

void rememberJson(const char* json, SecretSource source = SecretSource::received) {
    SecretMembers::rememberHidden(QJsonDocument::fromJson(json).object(), source);
}

}  // namespace

// The values rule: secrets the client took in, hidden by their values wherever they stand.
class KnownSecretsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Remembered values hidden wherever they stand, in the forms writers make of them (written
    // here as node, python and Qt write them); in base64 inside a longer text the one or two
    // characters that carry a neighbour's bits show.
    void rememberedValuesHiddenInEveryForm_data() {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const QString& secret, const QString& line,
                            const QString& shown) {
            QTest::newRow(name) << secret << line << shown;
        };
        row("as it is", kEscaped, QString::fromUtf16(u"got Zq\"7\\Wö/x 秘+9= ok"), "got *** ok");
        row("JSON.stringify, QJsonDocument", kEscaped,
            QString::fromUtf16(u"got \"Zq\\\"7\\\\Wö/x 秘+9=\" ok"), "got \"***\" ok");
        row("JSON text in a JSON string", kEscaped,
            QString::fromUtf16(u"{\"d\":\"{\\\"k\\\":\\\"Zq\\\\\\\"7\\\\\\\\Wö/x 秘+9=\\\"}\"}"),
            "{\"d\":\"{\\\"k\\\":\\\"***\\\"}\"}");
        row("json.dumps with ensure_ascii", kEscaped, "got \"Zq\\\"7\\\\W\\u00f6/x \\u79d8+9=\" ok",
            "got \"***\" ok");
        row("\\u in upper case", kEscaped, "got Zq\\\"7\\\\W\\u00F6/x \\u79D8+9= ok", "got *** ok");
        row("/ escaped", kEscaped, "got Zq\\\"7\\\\W\\u00f6\\/x \\u79d8+9= ok", "got *** ok");
        row("surrogate pairs", kAstral, "got \"\\ud83d\\udd11\\u03a3ecret-v4lue\" ok",
            "got \"***\" ok");
        row("controls", "tab\tX\x01yz", "got \"tab\\tX\\u0001yz\" ok", "got \"***\" ok");
        row("encodeURIComponent", kEscaped, "got Zq%227%5CW%C3%B6%2Fx%20%E7%A7%98%2B9%3D ok",
            "got *** ok");
        row("lower-case hex", kEscaped, "got Zq%227%5cW%c3%b6%2fx%20%e7%a7%98%2b9%3d ok",
            "got *** ok");
        row("URLSearchParams", kEscaped, "k=Zq%227%5CW%C3%B6%2Fx+%E7%A7%98%2B9%3D&n=1",
            "k=***&n=1");
        row("python's quote", kEscaped, "got Zq%227%5CW%C3%B6/x%20%E7%A7%98%2B9%3D ok",
            "got *** ok");
        row("escaped twice", kEscaped,
            "got Zq%25227%255CW%25C3%25B6%252Fx%2520%25E7%25A7%2598%252B9%253D ok", "got *** ok");
        row("a form escaped twice", kEscaped,
            "k=Zq%25227%255CW%25C3%25B6%252Fx%2B%25E7%25A7%2598%252B9%253D&n=1", "k=***&n=1");
        row("python's quote twice", kEscaped,
            "got Zq%25227%255CW%25C3%25B6/x%2520%25E7%25A7%2598%252B9%253D ok", "got *** ok");
        row("UTF-8 escaped", kAstral, "got %F0%9F%94%91%CE%A3ecret-v4lue ok", "got *** ok");
        row("base64", kEscaped, "got WnEiN1xXw7YveCDnp5grOT0= ok", "got *** ok");
        row("base64url unpadded", kEscaped, "got WnEiN1xXw7YveCDnp5grOT0 ok", "got *** ok");
        row("in base64 from bit 0", kEscaped, "got dXM6WnEiN1xXw7YveCDnp5grOT0= ok",
            "got dXM6*** ok");
        row("in base64 from bit 8", kEscaped, "got dXNlOlpxIjdcV8O2L3gg56eYKzk9 ok",
            "got dXNlOl*** ok");
        row("in base64 from bit 16", kEscaped, "got dTpacSI3XFfDti94IOenmCs5PQ== ok",
            "got dTp***Q== ok");
        row("btoa of user:token", kToken,
            "got dXNlcjpleUpoYkdjaU9pSklVekkxTmlKOS5leUoxYVdRaU9qRjkuWnE3V3g5S3A0VmIy ok",
            "got dXNlcjp*** ok");
        row("every occurrence, beside each other", kToken, "a " + kToken + kToken + " b " + kToken,
            "a *** b ***");
        row("a format string left unfilled", kToken, "js: token: %s " + kToken,
            "js: token: *** ***");
        row("arguments joined by a blank", kToken, "js: token " + kToken, "js: token ***");
        row("Object.entries", kToken, "js: token," + kToken + ",deviceId,dev-1",
            "js: token,***,deviceId,dev-1");
        row("Headers' entries", kToken, "js: authorization,Bearer " + kToken + ",x-api-key,k3y-9a",
            "js: authorization,Bearer ***,x-api-key,k3y-9a");
        row("document.cookie", kSession, "js: SESSIONID=S3ss10nV4lu3Xq; csrftoken=***; uid=10086",
            "js: SESSIONID=***; csrftoken=***; uid=10086");
        row("a phone number", kPhone, QString::fromUtf16(u"js: 手机号: 13912345678"),
            QString::fromUtf16(u"js: 手机号: ***"));
        row("a value of six", "Zq7Wx9", "js: code=Zq7Wx9&n=1", "js: code=***&n=1");
        row("a value of six ending the line", "Zq7Wx9", "abcd Zq7Wx9", "abcd ***");
        row("a value of six in base64", "Zq7Wx9", "got dXNlcjpacTdXeDk= ok", "got dXNlcjp***k= ok");
        row("a value of five shows", "10086", "js: uid=10086", "js: uid=10086");
    }
    void rememberedValuesHiddenInEveryForm() {
        QFETCH(QString, secret);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        LogRedaction::rememberSecret(secret, SecretSource::received);
        QCOMPARE(LogRedaction::maskedLine(line), shown);
    }

    // Only what may be a credential is remembered: no word of the name rules, no short word of
    // letters alone, nothing shorter than six units.
    void onlyWhatMayBeACredentialIsRemembered_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("remembered");
        for (const char* word :
             {"password", "access_token", "phone_number", "deviceToken", "Bearer", "Digest", "true",
              "false", "undefined", "success", "online", "running", "collapsed", "default",
              "upload", "x-amz-security-token", "signature"}) {
            QTest::newRow(word) << QString::fromLatin1(word) << false;
        }
        QTest::newRow("five units") << "Zq7W9" << false;
        QTest::newRow("letters, thirteen units") << "SunnyDayAgain" << true;
        QTest::newRow("letters and a digit") << "Sunny2Day77" << true;
        QTest::newRow("six digits") << "202612" << true;
        QTest::newRow("a path") << "/home/xiaoming" << true;
        QTest::newRow("a scheme and its credential") << "Bearer eyJhbGciOi" << true;
        QTest::newRow("Chinese") << QString::fromUtf16(u"上传成功了吗") << true;
    }
    void onlyWhatMayBeACredentialIsRemembered() {
        QFETCH(QString, value);
        QFETCH(bool, remembered);
        QCOMPARE(KnownSecrets::mayBeCredential(value), remembered);
        KnownSecrets secrets;
        secrets.remember(value);
        QCOMPARE(secrets.size(), remembered ? 1 : 0);
    }

    // The name rules and the values read the line as it was written; the line shows the union of
    // what each hides, runs that overlap or touch a value's as one "***". A remembered value never
    // changes what the name rules hide.
    void bothReadingsJoined_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<qsizetype>>("values");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing hidden") << "a plain line" << QList<qsizetype>{} << "a plain line";
        QTest::newRow("a value alone")
            << "got Zq7Wx9 ok" << QList<qsizetype>{4, 10} << "got *** ok";
        QTest::newRow("a value over a key's name")
            << R"({"password":"Sunny2Day77"})" << QList<qsizetype>{2, 10} << R"({"***":"***"})";
        QTest::newRow("a value inside a hidden one keeps its quotes")
            << R"({"token":"abc Zq7Wx9 def"})" << QList<qsizetype>{14, 20} << R"({"token":"***"})";
        QTest::newRow("a value reaching past a hidden one")
            << R"(token=abc&Zq7Wx9=1)" << QList<qsizetype>{8, 16} << "token=***=1";
        QTest::newRow("a value touching a hidden one")
            << R"(token=abc&Zq7Wx9 ok)" << QList<qsizetype>{9, 16} << "token=*** ok";
        QTest::newRow("apart") << R"(Zq7Wx9 token=abc)" << QList<qsizetype>{0, 6}
                               << "*** token=***";
    }
    void bothReadingsJoined() {
        QFETCH(QString, line);
        QFETCH(QList<qsizetype>, values);
        QFETCH(QString, shown);
        SecretMatcher::Spans spans;
        for (qsizetype at = 0; at + 1 < values.size(); at += 2) {
            spans.emplace_back(values[at], values[at + 1]);
        }
        const QString masked = LogLineMasker(line).masked(spans);
        QCOMPARE(masked, shown);
        if (shown == line) {
            QCOMPARE(masked.constData(), line.constData());
        }
    }

    // Words a page or a reply gives under hidden keys leave every line as the name rules show it.
    void rememberedWordsHideNoKey_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("JSON") << R"({"password":"Sunny2Day77"})"
                              << R"({"password":"***"})";
        QTest::newRow("a form") << "password=Hunter2Secret9&user=li"
                                << "password=***&user=li";
        QTest::newRow("a colon") << "login password: Hunter2Secret9"
                                 << "login password: ***";
        QTest::newRow("access_token") << R"({"access_token":"Ac9Tok3nQz"})"
                                      << R"({"access_token":"***"})";
        QTest::newRow("phone_number") << "phone_number=13912345678"
                                      << "phone_number=***";
        QTest::newRow("deviceToken") << R"({"deviceToken":"dEv1ceT0k9"})"
                                     << R"({"deviceToken":"***"})";
        QTest::newRow("a scheme") << "token: Bearer eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjF9.abcDEF123"
                                  << "token: ***";
    }
    void rememberedWordsHideNoKey() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        rememberJson(R"({"auth_params":{"grant_type":"password"},"list":[{"name":"token",)"
                     R"("value":"access_token"}],"sign":["phone_number","deviceToken","Bearer"]})");
        for (const char* word :
             {"password", "access_token", "phone_number", "deviceToken", "Bearer"}) {
            LogRedaction::rememberSecret(QString::fromLatin1(word), SecretSource::received);
        }
        QCOMPARE(LogRedaction::maskedLine(line), shown);
    }

    // After a reply with ordinary words below its hidden keys, ordinary lines show as they are;
    // what can be a credential stays hidden.
    void ordinaryWordsOfAReplyStayShown_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const auto same = [](const char* line) { QTest::newRow(line) << line << line; };
        same("onlineCount=3");
        same("✅ 上传成功 success: file a.apk");
        same("upload queue: uploading a.apk");
        same("date 20261213 build 2026121301");
        same("model Pixel 7 running");
        same("status online, 10.0.0.12 default");
        same("js: TypeError: Cannot read properties of undefined (reading 'x')");
        same("token_type Bearer, signed with password");
        QTest::newRow("the password's path") << "cd /home/xiaoming && ls"
                                             << "cd *** && ls";
        QTest::newRow("the uid") << "uid 10086123 signed in"
                                 << "uid *** signed in";
    }
    void ordinaryWordsOfAReplyStayShown() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        rememberJson(kWordsReply);
        QCOMPARE(LogRedaction::maskedLine(line), shown);
    }

    // The client's own secrets have a share of their own: no number of values received pushes
    // one out, and a value given by both is the client's own.
    void ownSecretsOutlastAFlood() {
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjd9.Rk4mW2qT7zXcQp");
        const QString phone = QStringLiteral("13700001111");
        const QString both = QStringLiteral("S3ss10nOfB0th");
        rememberJson(R"({"sid_token":"S3ss10nOfB0th"})");
        SecretMembers::rememberHidden(
            QJsonObject{{"token", token}, {"phone", phone}, {"sid_token", both}},
            SecretSource::own);
        QJsonArray devices;
        for (int number = 0; number < 10000; ++number) {
            devices.append(QJsonObject{
                {"deviceToken", QStringLiteral("dt-%1-Qz9WxK").arg(number, 5, 10, QChar(u'0'))}});
        }
        SecretMembers::rememberHidden(QJsonObject{{"list", devices}}, SecretSource::received);
        QCOMPARE(LogRedaction::maskedLine("js: [G02] " + token + " " + phone + " " + both),
                 "js: [G02] *** *** ***");
        QCOMPARE(LogRedaction::maskedLine("js: dt-09999-Qz9WxK dt-00000-Qz9WxK"),
                 "js: *** dt-00000-Qz9WxK");
    }

    // Each share is bounded by its number of values and by the units of their forms; the one seen
    // longest ago goes first, and one seen again is kept longer. A forgotten value the matcher
    // reads shows once it is built again.
    void sharesBoundedByCountAndUnits_data() {
        QTest::addColumn<qsizetype>("mostValues");
        QTest::addColumn<qsizetype>("mostUnits");
        QTest::newRow("by count") << qsizetype{4} << qsizetype{1'000'000};
        const qsizetype units = SecretForms::of(QStringLiteral("v4lue-0000")).join("").size();
        QTest::newRow("by units") << qsizetype{100} << 4 * units;
    }
    void sharesBoundedByCountAndUnits() {
        QFETCH(qsizetype, mostValues);
        QFETCH(qsizetype, mostUnits);
        const auto value = [](int number) {
            return QStringLiteral("v4lue-%1").arg(number, 4, 10, QLatin1Char('0'));
        };
        KnownSecrets secrets({.received = {mostValues, mostUnits}, .own = {1, 1'000'000}});
        secrets.remember(value(9000), SecretSource::own);
        for (int number = 0; number < 4; ++number) {
            secrets.remember(value(number));
        }
        secrets.remember(value(0));
        secrets.remember(value(4));
        const QString line = value(0) + " " + value(1) + " " + value(4) + " " + value(9000);
        QCOMPARE(hiddenBy(secrets, line), "*** " + value(1) + " *** ***");
        QCOMPARE(secrets.size(), 5);
        QTRY_VERIFY(!secrets.building());
        secrets.remember(value(5));
        QTRY_COMPARE(hiddenBy(secrets, value(2) + " " + value(5)), value(2) + " ***");
    }

    // A holder's values replace those it gave before, as its share's newest: the upload's newer
    // credential the older one, a device's newest opening its last; a device opened again is
    // the newest, and of a share of two values the device opened longest ago goes first.
    void holdersReplaceWhatTheyGaveBefore_data() {
        QTest::addColumn<QStringList>("gifts");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const QStringList& gifts, const char* shown) {
            QTest::newRow(name) << gifts << shown;
        };
        row("a newer upload credential", {"upload=Ak1Qz7 Sk1Qz7", "upload=Ak2Qz7 Sk1Qz7"},
            "Ak1Qz7 *** ***");
        row("a device's newer credentials", {"device 1=Dv1Tk1", "device 1=Dv1Tk2"}, "Dv1Tk1 ***");
        row("the device opened longest ago",
            {"device 1=Dv1Tk1", "device 2=Dv2Tk1", "device 3=Dv3Tk1"}, "Dv1Tk1 *** ***");
        row("a device opened again",
            {"device 1=Dv1Tk1", "device 2=Dv2Tk1", "device 1=Dv1Tk1", "device 3=Dv3Tk1"},
            "*** Dv2Tk1 ***");
    }
    void holdersReplaceWhatTheyGaveBefore() {
        QFETCH(QStringList, gifts);
        QFETCH(QString, shown);
        KnownSecrets secrets({.device = {2, 1'000'000}});
        QStringList line;
        for (const QString& gift : gifts) {
            const QString holder = gift.section(u'=', 0, 0);
            const QStringList values = gift.section(u'=', 1).split(u' ');
            secrets.rememberFor(holder, values,
                                holder == u"upload" ? SecretSource::own : SecretSource::device);
            for (const QString& value : values) {
                line << (line.contains(value) ? QString() : value);
            }
            // Its forms made, as by a line written after each.
            QCOMPARE(hiddenBy(secrets, values.last()), "***");
        }
        line.removeAll(QString());
        QTRY_COMPARE(hiddenBy(secrets, line.join(u' ')), shown);
    }

    // A value of up to 16,384 units is hidden whole in every form, by the index that holds it
    // first and by the matcher built over it; of a longer one only its middle shows, in base64
    // with the characters that carry its neighbours' bits.
    void longValuesHiddenWhole_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qsizetype>("mostShown");
        const QList<std::pair<const char*, QString>> values{
            {"3,000 units", longValue(3000, kBase64Units)},
            {"a JWT of 4,841", longValue(4841, kBase64UrlUnits, {3, 1900})},
            {"10,240 units", longValue(10'240, kBase64Units)},
            {"16,384 units, not ASCII", longValue(16'384, kWideUnits)},
            {"16,385 units", longValue(16'385, kBase64Units)},
        };
        for (const auto& [name, value] : values) {
            const qsizetype mostShown = value.size() > 16'384 ? 3 : 0;
            const QByteArray utf8 = value.toUtf8();
            const QString json =
                QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
            const QList<std::pair<const char*, QString>> forms{
                {"as it is", value},
                {"JSON-escaped", json.sliced(2, json.size() - 4)},
                {"URL-escaped", QString::fromLatin1(QUrl::toPercentEncoding(value))},
                {"base64", QString::fromLatin1(utf8.toBase64())},
            };
            for (const auto& [formName, form] : forms) {
                QTest::addRow("%s, %s", name, formName) << form << value << mostShown;
            }
        }
    }
    void longValuesHiddenWhole() {
        QFETCH(QString, line);
        QFETCH(QString, value);
        QFETCH(qsizetype, mostShown);
        KnownSecrets secrets;
        secrets.remember(value);
        const auto shownUnits = [&secrets](const QString& form) {
            QString shown = hiddenBy(secrets, "a " + form + " b");
            return shown.startsWith("a ***") && shown.endsWith("*** b")
                       ? shown.remove(LogRedaction::mask()).size() - 4
                       : form.size();
        };
        QCOMPARE_LE(shownUnits(line), mostShown);
        QTRY_VERIFY_WITH_TIMEOUT(!secrets.building(), 15000);
        QCOMPARE_LE(shownUnits(line), mostShown);
    }
    // Sets destroyed while their own thread builds, at any point of the build, read and write
    // nothing outside their arrays (the sanitizers tell); a matcher whose build is stopped finds
    // nothing, one built to its end everything.
    void aStoppedBuildLeavesNothing_data() {
        QTest::addColumn<int>("stopAfterMs");
        for (const int milliseconds : {0, 1, 2, 5, 10, 20, 40, 80, 120}) {
            QTest::addRow("after %d ms", milliseconds) << milliseconds;
        }
    }
    void aStoppedBuildLeavesNothing() {
        QFETCH(int, stopAfterMs);
        const std::chrono::milliseconds stopAfter(stopAfterMs);
        QStringList values;
        for (unsigned number = 0; number < 1000; ++number) {
            values << longValue(200, kBase64Units + kWideUnits.first(6), {}, number);
        }
        for (int round = 0; round < 3; ++round) {
            KnownSecrets secrets;
            for (const QString& value : values) {
                secrets.remember(value);
            }
            QCOMPARE(hiddenBy(secrets, values.last()), "***");
            std::this_thread::sleep_for(stopAfter);
        }
        QStringList forms;
        for (const QString& value : values.first(50)) {
            forms << SecretForms::of(value);
        }
        std::atomic<bool> stop = false;
        std::thread stopper([&stop, stopAfter] {
            std::this_thread::sleep_for(stopAfter);
            stop = true;
        });
        const SecretMatcher matcher(forms, &stop);
        stopper.join();
        const SecretMatcher::Spans spans = matcher.spans("a " + values.first() + " b");
        QVERIFY((spans.empty() || spans == SecretMatcher::Spans{{2, 202}}));
    }

    // A stored setting's value that holds JSON counts its members by their names.
    void storedSettingReadByItsMembers() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        SettingsManager settings(folder.filePath("settings.ini"));
        settings.set(QStringLiteral(R"({"uid":"u7","token":"frontTok3nQz9WxAb","phone":)"
                                    R"("13811112222","theme":"dark-blue-2"})"),
                     SettingKey::frontendNewLoginInfo);
        QVERIFY(settings.string(SettingKey::frontendNewLoginInfo));
        QCOMPARE(LogRedaction::maskedLine("js: t frontTok3nQz9WxAb 13811112222 dark-blue-2"),
                 "js: t *** *** dark-blue-2");
    }

    // Values no matcher reads yet and those it reads, in one line: their runs joined where they
    // overlap or touch, and a short and a long value at each place of the windows asked.
    void builtAndNewValuesJoined_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        for (int at = 0; at < 8; ++at) {
            const QString before(at, QLatin1Char('.'));
            QTest::addRow("six units after %d, the line's end", at)
                << "Zq7Wx9"
                << "13912345678" << before + "Zq7Wx9" << before + "***";
            QTest::addRow("eleven units after %d", at)
                << "Zq7Wx9"
                << "13912345678" << before + "13912345678 ok" << before + "*** ok";
        }
        const auto row = [](const char* name, const char* built, const char* added,
                            const char* line, const char* shown) {
            QTest::newRow(name) << built << added << line << shown;
        };
        row("overlapping", "ab3def9h", "ef9hij4l", "xab3def9hij4lx", "x***x");
        row("touching", "ab3def", "gh1jklmnop", "xab3defgh1jklmnopx", "x***x");
        row("one inside the other", "ab3defgh1jkl", "defgh1", "xab3defgh1jklx", "x***x");
        row("apart", "ab3def", "gh1jklmnop", "ab3def gh1jklmnop", "*** ***");
    }
    void builtAndNewValuesJoined() {
        QFETCH(QString, built);
        QFETCH(QString, added);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        KnownSecrets secrets;
        secrets.remember(built);
        QCOMPARE(hiddenBy(secrets, built), "***");
        QTRY_VERIFY(!secrets.building());
        secrets.remember(added);
        QCOMPARE(hiddenBy(secrets, line), shown);
    }

    // What structured data brings: values under hidden keys at any depth, beside a "key" or
    // "name" that is one, whole numbers as their digits; a hidden key's own value and its arrays'
    // items, an object's members by their own names; JSON held as a text read as JSON.
    void structuredSecretsRemembered_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const char* json, const char* line,
                            const char* shown) { QTest::newRow(name) << json << line << shown; };
        row("under a hidden key, deep", R"({"data":{"list":[{"accessToken":"Tq8WkX2mZp"}]}})",
            "x Tq8WkX2mZp y", "x *** y");
        row("a hidden key's object's members by their names",
            R"({"credentials":{"id":"Ck4Lm9Qs2w","access_token":"Ac4Lm9Qs2w"}})",
            "x Ck4Lm9Qs2w Ac4Lm9Qs2w y", "x Ck4Lm9Qs2w *** y");
        row("a hidden key's arrays", R"({"token":["Ab3dE5fG",["Ab3dE5fH"]]})",
            "x Ab3dE5fG, Ab3dE5fH y", "x ***, *** y");
        row("a date in a hidden key's object", R"({"sign":{"status":"success","date":"20261213"}})",
            "x 20261213 y", "x 20261213 y");
        row("six digits under a hidden key", R"({"sign":20261213})", "x 20261213 y", "x *** y");
        row("JSON in a hidden key's text", kAuthParams, "x apInnerTok9Qz7Wx 1765600000 y",
            "x *** 1765600000 y");
        row("JSON in a setting's text", kLoginInfoSetting, "x frontTok3nQz9WxAb 13811112222 y",
            "x *** *** y");
        row("a setting named as one", R"({"key":"account-user_token","value":"Us3rT0ken9"})",
            "x Us3rT0ken9 y", "x *** y");
        row("a phone number as a number", R"({"phone":13955551234})", "x 13955551234 y", "x *** y");
        row("an ordinary member", R"({"nickname":"Xiaoming88"})", "x Xiaoming88 y",
            "x Xiaoming88 y");
        row("a value beside an ordinary key", R"({"key":"toolbar-order","value":"left-right9"})",
            "x left-right9 y", "x left-right9 y");
    }
    void structuredSecretsRemembered() {
        QFETCH(QString, json);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        SecretMembers::rememberHidden(QJsonDocument::fromJson(json.toUtf8()).object(),
                                      SecretSource::received);
        QCOMPARE(LogRedaction::maskedLine(line), shown);
    }

    // Lines masked on several threads while each remembers values of its own, enough for the large
    // automaton to be built again meanwhile: a value is hidden in the first line its thread masks
    // after remembering it.
    void valuesRememberedWhileOtherThreadsMask() {
        KnownSecrets secrets;
        std::atomic<int> shown = 0;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([&secrets, &shown, thread] {
                for (int round = 0; round < 100; ++round) {
                    const QString value =
                        QStringLiteral("thread-%1-round-%2").arg(thread).arg(round);
                    secrets.remember(value);
                    if (hiddenBy(secrets, "a " + value + " b") != "a *** b") {
                        ++shown;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(shown.load(), 0);
        QCOMPARE(secrets.size(), 400);
    }
};

QTEST_GUILESS_MAIN(KnownSecretsTest)
#include "tst_KnownSecrets.moc"
