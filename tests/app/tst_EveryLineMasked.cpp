// Each way by which a credential or a personal value could reach a line, tried as an attacker
// would: a fake service API and a fake object store on 127.0.0.1, the client's own page and its
// console, Qt's messages, a device window and the loopback server. None of the values is on the
// console, in the log file or in the page's log file, each line that carried one still starts as
// it did, no text makes a line of its own (for readers that split lines Unicode's way too) and
// none sends the terminal a control sequence or turns a line around.
#include "../devicewindow/PlayingDevices.h"
#include "../support/EveryLine.h"
#include "../support/ProcessSettingsRestorer.h"
#include "../web/OwnPage.h"
#include "MaskedDoors.h"
#include "TestHttpServer.h"

#include "api/KXNetworkManager.h"
#include "app/LocalImageServer.h"
#include "devicewindow/DeviceTextInput.h"
#include "devicewindow/DeviceWindowInput.h"
#include "foundation/settings/SettingsManager.h"
#include "keymapping/KeyMappingViewModel.h"
#include "keymapping/WindowsKeyTable.h"
#include "upload/FileUploader.h"
#include "upload/MultiFileUploadManager.h"
#include "web/LogMessageHandler.h"
#include "web/Native2WebMessageSender.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <array>
#include <utility>

namespace {

// Id of the device whose window initTestCase opens with PlayingDevices::openActive. Every door
// that sends keys goes through that one window.
constexpr qint64 kDevice = 41;

// Besides the bridge, posts of any text as the body.
const QByteArray kPage = ownPageHtml(
    "window.postText = function (text) {\n"
    "    window.webkit.messageHandlers.nativeHandler.postMessage(text);\n"
    "};\n");

// A file that can't be opened reads as an empty string. A negative check on it then passes, and a
// positive check on it fails.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Joins the text of every file under the folder and its subfolders, in the order QDirIterator
// yields them, with nothing between files. A folder that is missing or empty gives an empty
// string.
QString folderText(const QString& folder) {
    QString text;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        text += fileText(files.next());
    }
    return text;
}

// Listening on port 0 makes the system pick a free loopback port. The probe closes when it goes
// out of scope, so the returned number is unbound again. It returns 0 if listening fails.
quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Turns an object into one line of JSON text. The jsonTextInJsonText door uses it to put JSON text
// as a string value inside another object.
QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A reply with the given status, 200 unless another is given, and a JSON content type. The fake
// service and store send it in the order set by setReplies.
TestHttpServer::Reply json(const QByteArray& body, int status = 200) {
    return TestHttpServer::Reply{status, body, {{"Content-Type", "application/json"}}, 0};
}

// Despite its parameter name, this matches `prefix` anywhere in a captured console line,
// case-sensitively. It is true once at least `times` lines match.
bool printed(const QString& prefix, int times = 1) {
    return EveryLine::lines().filter(prefix).size() >= times;
}

// Waits until `times` console lines hold `text`; if they never do, says what the console held.
void expectPrinted(const QString& text, int times = 1) {
    // Polls for up to 15000 ms. On failure the macro returns only from this helper, so callers
    // check QTest::currentTestFailed() before going on.
    QTRY_VERIFY2_WITH_TIMEOUT(printed(text, times),
                              qPrintable(QStringLiteral("no %1 console line(s) holding \"%2\"; the "
                                                        "console held:\n%3")
                                             .arg(times)
                                             .arg(text, EveryLine::lines().join('\n'))),
                              15000);
}

// The lines of `text` holding `part`.
QString linesHolding(const QString& text, const QString& part) {
    // Used only to build failure messages, so a failing check shows just the offending lines and
    // not the whole sink.
    return text.split(QLatin1Char('\n')).filter(part).join(QLatin1Char('\n'));
}

}  // namespace

// Runs every door against one page, one device window and one pair of fake servers, all set up
// once in initTestCase. Each row of doorShowsNoValue then opens one door and searches all three
// sinks.
class EveryLineMaskedTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Set up in initTestCase and torn down in cleanupTestCase through PlayingDevices' static
    // calls.
    PlayingDevices m_devices;
    // Created first in initTestCase so that lines printed during set-up are captured. It is
    // destroyed only after file logging has been switched off.
    std::unique_ptr<EveryLine> m_capture;
    // Holds the page built from kPage. Each door that posts scripts runs them in this view.
    std::unique_ptr<NativeWebView> m_view;
    // Not owned here. PlayingDevices::closeAll closes it in cleanupTestCase.
    AspectRatioWindowController* m_window = nullptr;
    // Path of the log file EveryLine writes into m_home. It is never cleared, so it collects every
    // row's lines, and each row's values are searched across all of them.
    QString m_logFile;
    // Fake service API. Its replies are replaced per door with setReplies before each request that
    // uses it.
    TestHttpServer m_service;
    // Fake object store. uploadsRefusedWith sets it to refuse with 403.
    TestHttpServer m_store;

    // The caller owns the manager. Its credential provider returns the same fixed user and token
    // on every call, and its base URL points at m_service.
    std::unique_ptr<KXNetworkManager> network() {
        KXNetworkManager::Configuration configuration;
        configuration.apiBaseUrl = m_service.baseUrl();
        return std::make_unique<KXNetworkManager>(configuration, [] {
            return UserCredentials{QStringLiteral("u41"), QStringLiteral("t41")};
        });
    }

    // The store's signed upload answers 403 with its canonical request.
    std::unique_ptr<FileUploader> uploader() {
        FileUploader::Configuration configuration;
        configuration.storeAddress =
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_store.port()));
        auto uploader = std::make_unique<FileUploader>(configuration);
        // Credential refreshes from updateAuthCredentialIfNeeded go to the fake service, whose
        // reply the storeCredentialReply door sets.
        uploader->setAuthDomain(m_service.baseUrl().toString());
        // Preset credentials whose key, secret and session token appear in row 6's values. Its
        // expiry is set one hour after the current time.
        uploader->setCredentialConfig(OBSConfig{
            QStringLiteral("AKID-door6"), QStringLiteral("SK-door6"), QStringLiteral("bkt"),
            std::nullopt, QStringLiteral("obs.example.com"), QStringLiteral("STS-door6"), 3600,
            QDateTime::currentSecsSinceEpoch() + 3600});
        return uploader;
    }

    // Runs `script` in the loaded page. Scripts call nativeBridge.post, postText and ask, which
    // kPage's own page provides.
    void post(const QString& script) { evaluate(m_view->page(), script); }

    // Each address (path and query, escapes kept) asked of a loopback server of its own.
    void askLoopbackServer(const QList<QByteArray>& addresses) {
        // The server may raise the descriptor limit; it is the process's own again after.
        ProcessSettingsRestorer descriptorLimit;
        // The limit is saved before the server starts, and the restorer puts it back when this
        // helper returns.
        descriptorLimit.saveLimit(RLIMIT_NOFILE);
        // Each call gets its own settings file in the temporary home. Its port setting is
        // overwritten before each start.
        SettingsManager settings(m_home.filePath(QStringLiteral("settings.ini")));
        // Stores the probed free port as the screenshot port, so LocalImageServer binds there
        // rather than at a fixed port.
        settings.set(QString::number(freePort()), SettingKey::screenshotHttpPort);
        LocalImageServer server(settings);
        server.start();
        // A failure here returns from this helper only. The door then returns, and
        // doorShowsNoValue stops on QTest::currentTestFailed().
        QVERIFY(server.isRunning());
        QNetworkAccessManager client;
        for (const QByteArray& address : addresses) {
            // QUrl::fromEncoded keeps percent escapes as written. Encoded newlines, escape
            // characters and marks therefore reach the server still encoded, and the server's own
            // decoding is what gets tested.
            std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(QUrl::fromEncoded(
                "http://127.0.0.1:" + QByteArray::number(server.port()) + address))));
            // Requests go one at a time, each awaited before the next. The unique_ptr deletes each
            // reply when its loop turn ends.
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
        }
        // Stopped before the settings object and the restorer are destroyed in reverse order of
        // declaration.
        server.stop();
    }

    // A file's upload and the log files' upload, both refused by the store with `body`.
    void uploadsRefusedWith(const QByteArray& body, const QString& fileName) {
        // Every signed upload to the store gets 403 with `body`. Masking of that body is checked
        // on both the file's failure line and the log upload's.
        m_store.setReplies({TestHttpServer::Reply{403, body, {}, 0}});
        // The service answers every API call with a plain success, so the only failure comes from
        // the store.
        m_service.setReplies({json(R"({"code":0,"msg":"ok"})")});
        const auto store = uploader();
        const auto api = network();
        const QString file = m_home.filePath(fileName);
        QFile chosen(file);
        // Writes exactly three bytes, the size passed in SelectedUploadFile below.
        QVERIFY(chosen.open(QIODevice::WriteOnly) && chosen.write("six") == 3);
        chosen.close();
        // The queue borrows both objects. They are declared above it, so they outlive it.
        MultiFileUploadManager queue(*store, *api);
        queue.addFiles({SelectedUploadFile{QUrl::fromLocalFile(file), QStringLiteral("u6"), 3,
                                           FileType::all}});
        // If the file's failure line never comes, the log upload is not tried, since it would only
        // time out a second time.
        expectPrinted(QStringLiteral("❌ [%1] 上传失败: ").arg(fileName));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Puts a line in the page's log file before the log upload is requested.
        LogMessageHandler::appendLocalLog(fileName);
        // The lambda hands out the uploader's raw pointer. `store` is declared before `logs`, so
        // the pointer stays valid while `logs` lives.
        LogMessageHandler logs(LogMessageHandler::Environment{[&store] { return store.get(); },
                                                              &Native2WebMessageSender::shared()});
        // A request-upload-log message with no request id and an empty payload, sent as if the
        // page had posted it.
        logs.handle(
            Web2NativeMessage{QStringLiteral("request-upload-log"), std::nullopt, QJsonObject()});
        expectPrinted(QStringLiteral("requestUploadLog: 上传失败"));
    }

    // On the page's console, and through "write-local-log" into the page's log file.
    void writeFromThePage(const QString& text) {
        // The same quoted literal is used twice: once for the page's console and once for the
        // page's log file through write-local-log.
        post(QStringLiteral("console.error(%1); nativeBridge.post('write-local-log', {msg: %1});")
                 .arg(jsString(text)));
        // Waits for the write-local-log line first and then for the console line, so both paths
        // have run before the sinks are read.
        expectPrinted(QStringLiteral("📝 写入日志: "));
        // Only the first four characters are matched, since anything after them may come out
        // masked.
        expectPrinted(QStringLiteral("js: ") + text.left(4));
    }

    // Each case drives one path that could carry values into a line and waits for a line showing
    // it ran. The checks themselves are left to doorShowsNoValue.
    void open(Door door) {
        switch (door) {
            // The one reply sets credentials nested as escaped JSON text inside the "data" string.
            // All four of its values are listed for row 1.
            case storeCredentialReply: {
                // The credential reply's "data" is JSON text, so it does not decode.
                m_service.setReplies({json(
                    "{\"code\":0,\"msg\":\"ok\",\"data\":\"{\\\"ak\\\":\\\"AK-door1\\\",\\\"sk\\\":"
                    "\\\"SK-door1\\\","
                    "\\\"token\\\":\\\"ST-door1\\\",\\\"accessKey\\\":\\\"AX-door1\\\"}\"}")});
                auto store = uploader();
                // With the preset config cleared, the update has no stored credentials and goes to
                // the fake service. The test waits only for its callback.
                store->setCredentialConfig(std::nullopt);
                bool done = false;
                store->updateAuthCredentialIfNeeded([&done] { done = true; });
                QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
                return;
            }
            case jsonTextInJsonText: {
                // "extra" holds compact JSON text, so the access token sits one string level
                // deeper than the login token.
                const QString login = compact(
                    QJsonObject{{"uid", "u1"},
                                {"token", "T-door2"},
                                {"extra", compact(QJsonObject{{"accessToken", "SECRET-door2"}})}});
                const QString frontend =
                    compact(QJsonObject{{"user", compact(QJsonObject{{"token", "U-door2"},
                                                                     {"phone", "13800000002"}})}});
                // Sets both keys, then asks for both. Each answer is a message back to the page,
                // so two "消息发送成功" lines are expected.
                post(
                    QStringLiteral("nativeBridge.post('set', {key: 'kxsdk-login-info', value: %1});"
                                   "nativeBridge.post('set', {key: 'frontend-new-login-info', "
                                   "value: %2});"
                                   "ask('kxsdk-login-info'); ask('frontend-new-login-info');")
                        .arg(jsString(login), jsString(frontend)));
                expectPrinted(QStringLiteral("✅ 消息发送成功: [\"requestid\""), 2);
                if (QTest::currentTestFailed()) {
                    return;
                }
                // The page itself gets the value whole.
                QCOMPARE(evaluate(m_view->page(), "window.answers['frontend-new-login-info']")
                             .toString(),
                         frontend);
                // The service's "note" field is JSON text inside the JSON reply. This fileCheck
                // request's response body is the "📄 Response Body" line row 2 expects.
                m_service.setReplies({json(
                    R"({"code":0,"msg":"ok","data":{"note":)"
                    "\"{\\\"sign\\\":\\\"S-door2\\\",\\\"mobile\\\":\\\"13900000002\\\"}\"}}")});
                const auto api = network();
                bool done = false;
                // The checksum argument only needs to form a request. The callback just marks it
                // done, whatever the reply's outcome.
                api->request<KXAPIResponse<EmptyResponse>>(
                    XDYGlobalAPI::fileCheck(QStringLiteral("d41d")), std::nullopt,
                    [&done](auto) { done = true; });
                QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
                return;
            }
            case addresses: {
                // Values sit both in the query and after "#". The fragment repeats "token", and
                // both occurrences are masked in row 3's page line.
                post(QStringLiteral(
                    "nativeBridge.post('write-local-log', {msg: 'open https://x/a?token=T-door3&"
                    "sign=S-door3#access_token=A-door3&token=F-door3'});"));
                expectPrinted(QStringLiteral("📝 写入日志: "));
                if (QTest::currentTestFailed()) {
                    return;
                }
                // The loopback server logs the requested path. Row 3 expects its token masked in
                // the "📥 收到请求" line.
                askLoopbackServer({"/screenshot?deviceId=1&token=L-door3"});
                return;
            }
            // A form-encoded body, a single-quoted object and JSON with an unquoted value. None of
            // them parses, so three parse-failure lines are awaited. Row 4 expects the unquoted
            // value shown as "***" in quotes.
            case bodiesThatAreNotJson:
                for (const QString& body :
                     {QStringLiteral("type=get&token=Q-door4"),
                      QStringLiteral("{'type':'set','data':{'key':'account-user_token','value':"
                                     "'V-door4'}}"),
                      QStringLiteral("{\"type\":\"set\",\"data\":{\"key\":\"login-usertoken\","
                                     "\"value\":B-door4}}")}) {
                    post(QStringLiteral("postText(%1);").arg(jsString(body)));
                }
                expectPrinted(QStringLiteral("❌ 消息解析失败: "), 3);
                return;
            case keysThatMatchedNothing: {
                // Shift+Q, Return and F are typed into the device window's text input. Only F
                // matches the mapping set in initTestCase, so only its event shows its key values.
                DeviceTextInput* input = m_window->input().deviceTextInput();
                QTest::keyClick(input, Qt::Key_Q, Qt::ShiftModifier);
                QTest::keyClick(input, Qt::Key_Return);
                QTest::keyClick(input, Qt::Key_F);
                return;
            }
            case storeSignatureError:
                // Same path as door 11, but the store's 403 body is kSignatureError.
                uploadsRefusedWith(kSignatureError, QStringLiteral("door6.txt"));
                return;
            case pageConsole:
                // Sends a warning carrying JSON and an error carrying a bearer header. Only the
                // error's line is awaited; the warning is sent before it in the same script.
                post(QStringLiteral(
                    "console.warn('login ok ' + JSON.stringify({token: 'JSTOK1', phone: "
                    "'13800000091'})); console.error('Authorization: Bearer JSTOK5');"));
                // Row 7 expects both messages with their levels, and the bearer value masked as
                // "***".
                expectPrinted(QStringLiteral("js: Authorization: "));
                return;
            case qtWarning:
                // A plain Qt warning with a token in the text. Row 8 expects it on the console
                // masked.
                qWarning("session renewed, token=%s", "QTTOK1");
                return;
            case requestsWritingLines:
                // The first address hides an encoded line feed and CR LF before kForged. The
                // second carries escape and control bytes. Row 9 expects both printed as escaped
                // text inside the "🔍 请求图片 ID" line.
                askLoopbackServer({"/screenshot?deviceId=1%0A" + QUrl::toPercentEncoding(kForged) +
                                       "%0D%0A" + QUrl::toPercentEncoding(kForged),
                                   "/screenshot?deviceId=%1B%5D0;pwned%07%1B%5B2J%C2%9B1m"});
                return;
            case headersHashesAndAttributes:
                // A cookie header, a proxy authorization header, hash-style pairs including an
                // escaped "=", and a value inside an XML element with an attribute. Each is
                // written to the page's log.
                for (const QString& text :
                     {QStringLiteral("Set-Cookie: SESSION=SC-door10; Path=/"),
                      QStringLiteral("Proxy-Authorization: Basic PA-door10"),
                      QStringLiteral("{\"token\"=>\"H1-door10\"} token=>H2-door10 "
                                     "token\\u003dH3-door10&x=1"),
                      QStringLiteral("<Token type=\"x\">X1-door10</Token>")}) {
                    post(QStringLiteral("nativeBridge.post('write-local-log', {msg: %1});")
                             .arg(jsString(text)));
                }
                // One "📝 写入日志" line per text, so four are awaited.
                expectPrinted(QStringLiteral("📝 写入日志: "), 4);
                return;
            case storeRefusedArgument:
                // Same path as door 6, with the store's body kRefusedArgument.
                uploadsRefusedWith(kRefusedArgument, QStringLiteral("door11.txt"));
                return;
            case escapedQuery:
            case escapedJson:
            case escapedTwice:
            case listOfNamesAndValues:
            case phoneInGroups:
            case escapedQuotes:
            case formBlanks:
            case pairsAndLetterCase:
            case digitsInWideGroups:
                // Indexes kPageTexts by the distance from escapedQuery. These doors, and
                // unicodeControls after them, must stay consecutive in Door, in the same order as
                // kPageTexts.
                writeFromThePage(kPageTexts[door - escapedQuery]);
                return;
            case unicodeControls:
                writeFromThePage(kPageTexts[door - escapedQuery]);
                // The same text is also sent percent-encoded as the deviceId, so row 17's "🔍 请求图片
                // ID" line shows how the server writes it.
                askLoopbackServer({"/screenshot?deviceId=" +
                                   QUrl::toPercentEncoding(kPageTexts[door - escapedQuery])});
                return;
            case openQuoteInSentScript:
                // The reply carries the request's id back in the "📤" script.
                post(
                    QStringLiteral("nativeBridge.post('get', {key: 'lang', requestid: "
                                   "'x {\"token\":\"y'});"));
                // Waits for the reply script's line. Row 22 then looks for the script's later text
                // on the console.
                expectPrinted(QStringLiteral("📤 发送消息到 Web: response-mac-get"));
                return;
            case arabicLetterMark:
                // Sent through the page's console, its log file and the loopback server. Row 23
                // expects each line to show the mark as an escape.
                writeFromThePage(kArabicLetterMarkText);
                askLoopbackServer(
                    {"/screenshot?deviceId=" + QUrl::toPercentEncoding(kArabicLetterMarkText)});
                return;
            case prettyPrintedJson:
                // One message over several lines, as JSON.stringify(value, null, 2) writes it.
                post(QStringLiteral(
                    "(function () {"
                    "    const login = 'login ' + JSON.stringify({token: {value: 'PPTOK1', "
                    "expiresIn: 7200}, uid: 'u1', cookie: [{name: 'SESSION', value: 'PPTOK2'}]}, "
                    "null, 2);"
                    "    console.error(login);"
                    "    nativeBridge.post('write-local-log', {msg: login});"
                    "})();"));
                // Waits for both the page's write-local-log line and its console line, whose lines
                // row 24 compares whole.
                expectPrinted(QStringLiteral("📝 写入日志: login {"));
                expectPrinted(QStringLiteral("js: login {"));
                return;
        }
    }

private Q_SLOTS:
    // Order matters: capture and file logging first, so the web engine's start-up lines from
    // loading the view land in the log file.
    void initTestCase() {
        m_capture = std::make_unique<EveryLine>();
        m_logFile = EveryLine::logToFileIn(m_home.path());
        // Clears the page's log folder left by earlier runs. Otherwise folderText would search old
        // text too.
        QDir(LogMessageHandler::logFolderPath()).removeRecursively();
        QVERIFY(m_devices.setUp());
        m_view = std::make_unique<NativeWebView>();
        loadOwnPage(*m_view, m_home.path(), kPage);

        m_window = PlayingDevices::openActive(kDevice);
        QVERIFY(m_window);
        // A tap at the window's centre, bound to F. Row 5 expects F's event to show matched=true
        // mappingKey=F.
        KeyMappingItem fire(KeyMappingType::tap, QPointF(0.5, 0.5));
        fire.windowsKey = 'F';
        // The mac key code is taken from the Windows key table for 'F'. Row 5 expects
        // eventKeyCode=3 and eventWindowsKey=70 for it.
        fire.keyCode = WindowsKeyTable::windowsKeyName('F').macKeyCode;
        fire.keyDisplayName = QStringLiteral("F");
        // The only mapping applied, so Shift, Q and Return all log matched=false.
        m_window->keyMappingViewModel().appliedKeyMappings = {fire};
    }

    // Windows and the view go first. File logging is switched off before the capture is released,
    // and PlayingDevices is torn down last.
    void cleanupTestCase() {
        PlayingDevices::closeAll();
        m_view.reset();
        FileLogger::shared().setup(std::nullopt);
        m_capture.reset();
        PlayingDevices::tearDown();
    }

    // Qt's information lines (the web engine's report of its set-up at its start among them)
    // are in the log file only.
    void qtInformationIsInTheLogFileOnly() {
        // Runs before the door rows, since Qt Test calls slots in the order they are declared. The
        // web engine's start-up line from initTestCase is already in the log file.
        qInfo("qt information for the log file");
        QVERIFY(fileText(m_logFile).contains(QStringLiteral("qt information for the log file")));
        QVERIFY(fileText(m_logFile).contains(QStringLiteral("qt.webenginecontext: ")));
        // Information-level Qt messages must reach the file but not the console.
        QVERIFY(EveryLine::lines().filter(QStringLiteral("qt information")).isEmpty());
        QVERIFY(EveryLine::lines().filter(QStringLiteral("qt.webenginecontext")).isEmpty());
    }

    // Each row gives a door, the values no sink may contain, the console lines that must appear,
    // and the page's log-file lines that must appear.
    void doorShowsNoValue_data() {
        QTest::addColumn<int>("door");
        QTest::addColumn<QStringList>("values");
        // Lines that carried them, in part, on the console and in the page's log file.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("pageLines");
        // The raw reply line must still appear, masked from the first nested "ak" value onward.
        QTest::newRow("1 store credential reply as JSON text")
            << int(storeCredentialReply)
            << QStringList{"AK-door1", "SK-door1", "ST-door1", "AX-door1"}
            << QStringList{
                   "OBS配置原始响应: {\"code\":0,\"msg\":\"ok\",\"data\":\"{\\\"ak\\\":"
                   "\\\"***\\\""}
            << QStringList{};
        QTest::newRow("2 JSON text inside JSON text")
            << int(jsonTextInJsonText) << QStringList{"T-door2",     "SECRET-door2", "U-door2",
                                                      "13800000002", "S-door2",      "13900000002"}
            << QStringList{"type:set data: [\"key\": \"kxsdk-login-info\"",
                           "⚙️ 设置: frontend-new-login-info = ",
                           "📤 发送消息到 Web: response-mac-get data:(function() {",
                           "✅ 消息发送成功: [\"requestid\": ", "📄 Response Body: {\"code\":0"}
            << QStringList{};
        QTest::newRow("3 addresses")
            << int(addresses) << QStringList{"T-door3", "S-door3", "A-door3", "F-door3", "L-door3"}
            << QStringList{"📝 写入日志: open https://x/a?token=***&sign=***#access_token=***",
                           "type:write-local-log data: [\"msg\": \"open https://x/a?",
                           "📥 收到请求: GET /screenshot?deviceId=1&token=***"}
            << QStringList{" open https://x/a?token=***&sign=***#access_token=***&token=***\n"};
        // Each parse-failure line keeps the body's shape, with only the values replaced.
        QTest::newRow("4 bodies that are not JSON")
            << int(bodiesThatAreNotJson) << QStringList{"Q-door4", "V-door4", "B-door4"}
            << QStringList{"❌ 消息解析失败: type=get&token=***",
                           "❌ 消息解析失败: {'type':'set','data':{'key':'account-user_token',"
                           "'value':'***'}}",
                           "❌ 消息解析失败: "
                           "{\"type\":\"set\",\"data\":{\"key\":\"login-usertoken\","
                           "\"value\":\"***\"}}"}
            << QStringList{};
        // Shift (56, 16), Q (12, 81) and Return (36, 13) told nothing; F of the plan did.
        QTest::newRow("5 keys that matched nothing")
            << int(keysThatMatchedNothing)
            << QStringList{"eventKeyCode=56", "eventWindowsKey=16", "characters=Q",
                           "characters=q",    "eventKeyCode=12",    "eventWindowsKey=81",
                           "eventKeyCode=36", "eventWindowsKey=13", "characters=\r"}
            << QStringList{
                   "[KEYMAPPING] keyEvent characters=*** eventKeyCode=*** "
                   "eventWindowsKey=*** matched=false",
                   "[KEYMAPPING] keyEvent characters=f eventKeyCode=3 eventWindowsKey=70 "
                   "matched=true mappingKey=F"}
            << QStringList{};
        // The store's failure lines must keep their XML, with the access key id and the security
        // token masked in the canonical request it quotes.
        QTest::newRow("6 store's signature error")
            << int(storeSignatureError)
            << QStringList{"AKID-door6", "SK-door6", "STS-door6", "SIG-door6",
                           "53 54 53 2d 64 6f 6f 72 36"}
            << QStringList{"❌ [door6.txt] 上传失败: 上传失败 (HTTP 403): <?xml",
                           "requestUploadLog: 上传失败 (HTTP 403): <?xml",
                           "<AWSAccessKeyId>***</AWSAccessKeyId>", "x-amz-security-token:***\\n"}
            << QStringList{};
        QTest::newRow("7 page's console")
            << int(pageConsole) << QStringList{"JSTOK1", "13800000091", "JSTOK5"}
            << QStringList{"[WARN][WEB] NativeWebPage.cpp:",
                           "js: login ok {\"token\":\"***\",\"phone\":\"***\"}",
                           "[ERROR][WEB] NativeWebPage.cpp:", "js: Authorization: ***"}
            << QStringList{};
        QTest::newRow("8 Qt's warning")
            << int(qtWarning) << QStringList{"QTTOK1"} << QStringList{"session renewed, token=***"}
            << QStringList{};
        // No values here: the row checks only that encoded line breaks and controls come out as
        // visible escapes.
        QTest::newRow("9 requests writing lines of their own")
            << int(requestsWritingLines) << QStringList{}
            << QStringList{"🔍 请求图片 ID: 1\\n" + kForged + "\\r\\n" + kForged,
                           "🔍 请求图片 ID: \\x1b]0;pwned\\x07\\x1b[2J\\x9b1m"}
            << QStringList{};
        QTest::newRow("10 headers, hashes and attributes")
            << int(headersHashesAndAttributes) << QStringList{"SC-door10", "PA-door10", "H1-door10",
                                                              "H2-door10", "H3-door10", "X1-door10"}
            << QStringList{"📝 写入日志: Set-Cookie: ***", "📝 写入日志: Proxy-Authorization: ***",
                           "📝 写入日志: {\"token\"=>\"***\"} token=>*** token\\u003d***&x=1",
                           "📝 写入日志: <Token type=\"x\">***</Token>"}
            << QStringList{" Set-Cookie: ***\n"};
        QTest::newRow("11 store's refused argument")
            << int(storeRefusedArgument) << QStringList{"TK-door11", "AV-door11"}
            << QStringList{"❌ [door11.txt] 上传失败: 上传失败 (HTTP 403): <?xml",
                           "requestUploadLog: 上传失败 (HTTP 403): <?xml",
                           "<Token-0>***</Token-0><ArgumentName>x-amz-security-token</"
                           "ArgumentName><ArgumentValue>***</ArgumentValue>"}
            << QStringList{};
        QTest::newRow("12 a query inside a query parameter")
            << int(escapedQuery) << QStringList{"ENCTOKA1", "13800000021"}
            << QStringList{
                   "js: redirect_uri=https%3A%2F%2Fapp.example%2Fhome%3Ftoken%3D***%26"
                   "phone%3D***"}
            << QStringList{" redirect_uri=https%3A%2F%2Fapp.example%2Fhome%3Ftoken%3D***%26"
                           "phone%3D***\n"};
        QTest::newRow("13 JSON text in a form field")
            << int(escapedJson) << QStringList{"ENCTOKB2", "13800000022"}
            << QStringList{"js: form data=%7B%22token%22%3A%22***%22%2C%22phone%22%3A%22***%22%7D",
                           "📝 写入日志: form data=%7B%22token%22%3A%22***%22%2C%22phone%22"}
            << QStringList{};
        QTest::newRow("14 escaped once and twice")
            << int(escapedTwice) << QStringList{"ENCTOK3", "ENCTOK4"}
            << QStringList{"js: next=%2Fhome%3Fsign%3D*** back=%2Fa%3Ftoken%253D***%2526x%253D1"}
            << QStringList{" next=%2Fhome%3Fsign%3D*** back=%2Fa%3Ftoken%253D***%2526x%253D1\n"};
        QTest::newRow("15 a list of names and values")
            << int(listOfNamesAndValues) << QStringList{"NVTOKA1", "13800000031", "NVTOKB2"}
            << QStringList{R"(js: cookies [{"name":"token","value":"***"},{"name":"phone","value":"***"},)"
                           R"({"value":"***","attrs":{"path":"/"},"name":"token"}])"}
            << QStringList{
                   R"( cookies [{"name":"token","value":"***"},{"name":"phone","value":"***"},)"};
        QTest::newRow("16 a phone number in groups")
            << int(phoneInGroups) << QStringList{"138 0000", "0000 0032", "0000%200033"}
            << QStringList{"js: phone: *** saved r=%2Fa%3Fphone%3D***"}
            << QStringList{" phone: *** saved r=%2Fa%3Fphone%3D***\n"};
        const QString shown = QString::fromUtf16(u"设备🙂 A\\u2028") + kForged +
                              QStringLiteral("\\u2029B \\u202eevil\\u2066x\\u2069");
        QTest::newRow("17 Unicode's line separators and marks of direction")
            << int(unicodeControls) << QStringList{}
            << QStringList{"js: " + shown, "📝 写入日志: " + shown, "🔍 请求图片 ID: " + shown}
            << QStringList{" " + shown + "\n"};
        QTest::newRow("18 quotes written \\u0022 and %5C%22, escapes three deep")
            << int(escapedQuotes) << QStringList{"QUTOK1", "QUTOK2", "QUTOK3"}
            << QStringList{R"(js: reply {"data":"{\u0022token\u0022:\u0022***\u0022}"} )",
                           "%5C%22sign%5C%22%3A%5C%22***%5C%22%7D%22%7D "
                           "next=%2Fh%3Ftoken%25253D***"}
            << QStringList{};
        QTest::newRow("19 a form's blanks") << int(formBlanks) << QStringList{"PLTOK1", "PLTOK2"}
                                            << QStringList{
                                                   "js: form data=%7B%22token%22%3A+%22***%22%7D "
                                                   "d=%7B%22sign%22%20%3A%20%22***%22%7D"}
            << QStringList{};
        QTest::newRow("20 pairs, letter case, an object between a name and its value")
            << int(pairsAndLetterCase)
            << QStringList{"PRTOK1", "PRTOK2", "PRTOK3", "PRTOK4", "PRTOK5", "PRTOK6"}
            << QStringList{R"(js: pairs [["authorization","***"],["token","***"]] {"Name":"token",)"}
            << QStringList{R"( pairs [["authorization","***"],["token","***"]] {"Name")"};
        // A last group is sought with its space: four digits alone turn up in a clock's time or a
        // hash of the log file's other lines.
        QTest::newRow("21 digits grouped by wide spaces; what follows a whole number shown")
            << int(digitsInWideGroups)
            << QStringList{QString::fromUtf16(u"\u00a00051"), QString::fromUtf16(u"\u20090052"),
                           QString::fromUtf16(u"\u30000053"), "044X", "13800000054"}
            << QStringList{
                   "js: phone: *** mobile: *** phone: *** idcard: *** phone: *** 10054 "
                   "2026-12-10"}
            << QStringList{};
        // The expected text is the reply script's later part, spread over console lines joined by
        // '\n'. It shows the open quote in the id did not swallow what follows it.
        QTest::newRow("22 an open quote in the sent script")
            << int(openQuoteInSentScript) << QStringList{}
            << QStringList{
                   "\n        return null;\n    }\n    console.warn('[NativeBridge] "
                   "receiveNativeMessage is unavailable');"}
            << QStringList{};
        QTest::newRow("23 the Arabic letter mark")
            << int(arabicLetterMark) << QStringList{}
            << QStringList{"js: 100 \\u061c200 300", "🔍 请求图片 ID: 100 \\u061c200 300"}
            << QStringList{" 100 \\u061c200 300\n"};
        // Expected masking of the pretty-printed login: the nested token, its expiresIn and the
        // cookie's name and value become "***", while uid stays. Newlines appear as "\n" escapes
        // inside one line.
        const QString login = QStringLiteral(
            R"(login {\n  "token": {\n    "value": "***",\n    "expiresIn": "***"\n  },\n  "uid": )"
            R"("u1",\n  "cookie": [\n    {\n      "name": "***",\n      "value": "***"\n    }\n  ]\n})");
        QTest::newRow("24 pretty-printed JSON in one console message")
            << int(prettyPrintedJson) << QStringList{"PPTOK1", "PPTOK2"}
            << QStringList{"js: " + login, "📝 写入日志: " + login}
            << QStringList{" " + login + "\n"};
    }
    // Each row clears the console capture, so its console checks see only its own door. The log
    // file and the page's log folder are not cleared.
    void doorShowsNoValue() {
        QFETCH(int, door);
        QFETCH(QStringList, values);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, pageLines);
        EveryLine::clear();
        // If the door's own waits failed, the sinks are not searched, since they could hold an
        // unfinished state.
        open(static_cast<Door>(door));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Joined with '\n', so a line that starts with kForged shows up as "\n" followed by
        // kForged in the forged check below.
        const QString console = EveryLine::lines().join(QLatin1Char('\n'));
        const QString pageLog = folderText(LogMessageHandler::logFolderPath());
        const std::array<std::pair<QString, QString>, 3> sinks = {{
            {QStringLiteral("the console"), console},
            {QStringLiteral("the log file"), fileText(m_logFile)},
            {QStringLiteral("the page's log file"), pageLog},
        }};
        // Every value is searched in every sink, and a failure shows just the lines that hold it.
        for (const auto& [sink, text] : sinks) {
            for (const QString& value : values) {
                QVERIFY2(!text.contains(value),
                         qPrintable(QStringLiteral("%1 in %2:\n%3")
                                        .arg(value, sink, linesHolding(text, value))));
            }
            // One line stays one line, and no line tells the terminal anything.
            const QString forged = QLatin1Char('\n') + kForged;
            for (const QString& shown :
                 {QString(QChar(0x1b)), QString(QChar(0x9b)), forged, QStringLiteral("\r")}) {
                // Rejects ESC, the single-byte CSI, a raw CR, and any line starting with kForged,
                // including the sink's very first line.
                QVERIFY2(!text.contains(shown) && !text.startsWith(kForged),
                         qPrintable(QStringLiteral("a line of its own or a control in %1:\n%2")
                                        .arg(sink, linesHolding(
                                                       text, shown == forged ? kForged : shown))));
            }
            // kFormatControls lists the characters no sink may contain raw. Each must have come
            // out escaped, as rows 17 and 23 show.
            for (const QChar control : kFormatControls) {
                QVERIFY2(!text.contains(control),
                         qPrintable(QStringLiteral("U+%1 in %2:\n%3")
                                        .arg(QString::number(control.unicode(), 16), sink,
                                             linesHolding(text, control))));
            }
        }
        // On failure the message lists console lines holding the expected line's first six
        // characters, which are usually its unmasked prefix.
        for (const QString& line : lines) {
            QVERIFY2(console.contains(line),
                     qPrintable(line + QStringLiteral("\nnot on the console, which held:\n") +
                                linesHolding(console, line.left(6))));
        }
        // The page's log can be long, so a failure shows only its last 2000 characters.
        for (const QString& line : pageLines) {
            QVERIFY2(
                pageLog.contains(line),
                qPrintable(line + QStringLiteral("\nnot in the page's log file, which ends:\n") +
                           pageLog.right(2000)));
        }
    }
};

// Qt Test runs the private slots in declaration order, between initTestCase and cleanupTestCase,
// and calls doorShowsNoValue once per data row.
QTEST_MAIN(EveryLineMaskedTest)
#include "tst_EveryLineMasked.moc"
