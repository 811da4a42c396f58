/*
 * Checks that only pages the trust rules accept get the native page bridge, and that secrets a
 * trusted page hands the client stay masked in log and console lines. Data-driven cases ask
 * TrustedPageOrigins about URLs, files inside a web-content folder and addresses chosen at run
 * time, ask SecretCookies which cookies count as secret, and check that PageTrust keeps a stored
 * answer only until navigation or a trust change. Browser cases serve pages from a local
 * TestHttpServer into a NativeWebView, drive them with JavaScript and poll with timeouts.
 * initTestCase must run first: it writes the own page and its bridge script into a temporary
 * folder, points the shared TrustedPageOrigins at it and stores the token the pages ask for.
 */
#include "../support/ContainmentRows.h"
#include "../support/PageScript.h"
#include "../support/TestHttpServer.h"
#include "WebTestSupport.h"

#include "foundation/logging/LogRedaction.h"
#include "foundation/settings/SettingsManager.h"
#include "web/Native2WebMessageSender.h"
#include "web/NativeWebPage.h"
#include "web/NativeWebView.h"
#include "web/PageTrust.h"
#include "web/SecretCookies.h"
#include "web/TrustedPageOrigins.h"
#include "web/Web2NativeMessageProcessor.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A page of another site: it notes whether it found the bridge and, if so, asks for the token.
const QByteArray kForeignPage = R"(<!doctype html><title>foreign</title><script>
window.received = [];
window.receiveNativeMessage = function (text) { window.received.push(text); };
window.foundBridge = Boolean(window.webkit && window.webkit.messageHandlers);
if (window.foundBridge) {
    window.webkit.messageHandlers.nativeHandler.postMessage(JSON.stringify(
        {type: "get", data: {key: "account-user_token", requestid: "foreign"}}));
}
</script>)";

// The client's own page, speaking through the built-in page's bridge.
const QByteArray kOwnPage = R"(<!doctype html><script src="bridge.js"></script><script>
window.answers = [];
window.ask = function (key) {
    nativeBridge.getSetting(key).then(function (value) { window.answers.push(value); });
};
</script>)";

// Creates the parent folders first, because QFile does not. A failing QVERIFY here returns only
// from this helper, though the test is still marked failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Wraps a body as a 200 reply with an HTML content type, in the shape setReplies takes.
TestHttpServer::Reply htmlReply(const QByteArray& body) {
    return {200, body, {{"Content-Type", "text/html; charset=utf-8"}}, 0};
}

// The spy is armed before go() runs, so a load that finishes at once still counts. Because a
// finished load of the previous page also fills the spy, the URL prefix is checked as well. It
// waits up to 20 s and returns false on timeout.
bool waitForUrl(NativeWebView& view, const QString& prefix, const std::function<void()>& go) {
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    go();
    return QTest::qWaitFor(
        [&] { return !finished.isEmpty() && view.page()->url().toString().startsWith(prefix); },
        20000);
}

// A page of the client's own over HTTP: it sets a session cookie, gives the client a sign-in
// record with a token and sends a phone number in a message.
const QString kPageToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjd9.Rk4mW2qT7zXc");
// These three values also appear literally in kSigningInPage below, and the console test searches
// the output for them by value, so change both places together.
const QString kSessionCookie = QStringLiteral("S3ss10nV4lu3Xq");
const QString kPagePhone = QStringLiteral("13987654321");
// window.T and window.P are read later by kConsoleWrites. The "set" post stores a JSON record
// holding the token as a setting, and the test waits until that token is masked.
const QByteArray kSigningInPage = R"(<!doctype html><title>signed in</title><script>
window.T = "eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjd9.Rk4mW2qT7zXc";
window.P = "13987654321";
document.cookie = "SESSIONID=S3ss10nV4lu3Xq; path=/";
document.cookie = "csrftoken=c5rfV4lue9; path=/";
const post = (message) =>
    window.webkit.messageHandlers.nativeHandler.postMessage(JSON.stringify(message));
post({type: "set", data: {key: "kxsdk-login-info", value: JSON.stringify({uid: "u7", token: T})}});
post({type: "user-profile", data: {phone: P}});
</script>)";

// What a page writes of them, as pages do: the console hands format strings over unfilled,
// arguments joined by blanks and arrays by commas.
// A trusted page whose cookies and messages hold ordinary words beside hidden names, and a token in
// its record of the sign-in, a JSON text kept as a setting.
const QByteArray kOrdinaryWordsPage = R"(<!doctype html><title>ordinary words</title><script>
document.cookie = "sidebar=collapsed; path=/";
document.cookie = "auth_method=password; path=/";
const post = (message) =>
    window.webkit.messageHandlers.nativeHandler.postMessage(JSON.stringify(message));
post({type: "user-profile", data: {auth_params: {grant_type: "password"}}});
post({type: "set", data: {key: "frontend-new-login-info",
                          value: JSON.stringify({uid: "u7", token: "frwkoCxc7rEf4NlPq"})}});
</script>)";

// A trusted page of a named host whose server sets a session cookie with words run together, two
// HttpOnly ones of other names and one for the domain above the host, and whose script sets more
// session cookies and two ordinary ones.
const QStringList kServerCookies{
    QStringLiteral("SESS1a2b3c=S3ss1a2bV4lueQ; Path=/"),
    QStringLiteral("hx7=Hx7HttpOnlyV4lue; Path=/; HttpOnly"),
    QStringLiteral("jwt=eyJhbGciOiJIUzI1NiJ9.eyJzIjo5fQ.JwtV4lue; Path=/; HttpOnly"),
    QStringLiteral("SESSIONID=ParentD0mainV4lue; Path=/; Domain=.example.com"),
};
// The first five script cookies have values listed among the secrets in the cookie test. sidebar
// and tokenizer_lang only begin with secret-looking letters and must stay visible.
const QByteArray kCookiesPage = R"(<!doctype html><title>cookies</title><script>
for (const cookie of ["SSID=Ss1dV4lueQ7", "userauth=UsrAuthV4lue8", "sess_id=S3ssIdV4lue9",
                      "_gh_sess=GhS3ssV4lue0", "token2=T0ken2V4lueK", "sidebar=collapsed",
                      "tokenizer_lang=zh-Hans-CN9"]) {
    document.cookie = cookie + "; path=/";
}
</script>)";

// Each statement routes the token or phone to the console in a different shape: format strings, %c
// styling, separate arguments, arrays, headers, the cookie string, an error message, URL encoding,
// base64 and a label in another script. The test counts twelve messages: eleven console calls and,
// by that count, the unhandled rejection. The final setTimeout writes "written" after everything
// else, and the test waits for it as an end marker.
const QString kConsoleWrites = QStringLiteral(R"(
const t = window.T, p = window.P;
console.warn("token: %s", t);
console.error("%ctoken: %s", "color: red", t);
console.warn("token", t, "phone", p);
console.error(Object.entries({token: t, deviceId: "dev-1", phone: p}));
console.warn([...new Headers({authorization: "Bearer " + t, "x-api-key": "k3y-9a"}).entries()]);
console.warn(document.cookie);
console.error(new Error("sign-in failed for " + t + " at " + p).message);
Promise.reject(new Error("refresh failed: " + t));
console.warn(encodeURIComponent(JSON.stringify({token: t, phone: p})));
console.error(btoa("user:" + t));
console.warn("手机号:", p);
setTimeout(() => console.error("written"), 0);
)");

}  // namespace

// Only the client's own pages hold the page bridge; navigation itself stays free.
class TrustedPagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Path of the web-content folder inside m_home. The shared TrustedPageOrigins is given a
    // provider that returns it.
    QString m_content;
    // The own page sits under version and platform subfolders of m_content, and loads bridge.js
    // from beside itself.
    QString m_ownPage;
    // Rebuilt for every test, so logged() and log() see only that test's lines.
    std::unique_ptr<LineCapture> m_lines;

    // A loopback address at the test server's own port. The foreign-page test expects the shared
    // origins to refuse it unless it has been chosen.
    static QString foreignUrl(const TestHttpServer& server) {
        return QStringLiteral("http://127.0.0.1:%1/foreign.html").arg(server.port());
    }

    // The spy is set before the load starts. The test fails if no load finishes within 20 s.
    void loadOwnPage(NativeWebView& view) {
        QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
        view.loadLocalFile(m_ownPage);
        QVERIFY(finished.wait(20000));
    }

private Q_SLOTS:
    // The own page loads bridge.js by a relative src, so the built-in copy is placed next to it.
    // The provider captures the folder path by value. The stored token is what the foreign page
    // requests and what ask() must return.
    void initTestCase() {
        m_content = m_home.filePath(QStringLiteral("KXVWebContent"));
        m_ownPage = m_content + QStringLiteral("/0.1/pc/index.html");
        writeFile(m_ownPage, kOwnPage);
        // KX_BUILT_IN_PAGE_DIR is a string literal joined at compile time with "/bridge.js".
        QFile bridge(QStringLiteral(KX_BUILT_IN_PAGE_DIR "/bridge.js"));
        QVERIFY(bridge.open(QIODevice::ReadOnly));
        writeFile(m_content + QStringLiteral("/0.1/pc/bridge.js"), bridge.readAll());
        TrustedPageOrigins::shared().setWebContentFolderProvider(
            [content = m_content] { return content; });
        SettingsManager::shared().set(QStringLiteral("token-of-the-user"),
                                      SettingKey::accountUserToken);
    }
    // A fresh capture per test keeps earlier tests' lines out of each check.
    void init() { m_lines = std::make_unique<LineCapture>(); }
    void cleanup() { m_lines.reset(); }

    // Each row pairs a URL with the answer expected from origins built with an https API URL, an
    // http resource URL, the built-in folder /opt/app/pc and loopback port 9988. The API host is
    // trusted over https in any case, even with port 443 written out, but not over http. The
    // resource host, given as http, is not trusted at all. Loopback is trusted only over http and
    // only on port 9988.
    void pages_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("file in the built-in page") << "file:///opt/app/pc/index.html" << true;
        QTest::newRow("HTML text") << "data:text/html;charset=UTF-8,%3Cp%3Ex" << true;
        QTest::newRow("blank page") << "about:blank" << false;
        QTest::newRow("loopback by name") << "http://localhost:9988/web-content/a.html" << true;
        QTest::newRow("IPv6 loopback") << "http://[::1]:9988/" << true;
        QTest::newRow("loopback, other port") << "http://127.0.0.1:9989/" << false;
        QTest::newRow("loopback over https") << "https://localhost:9988/" << false;
        QTest::newRow("API host") << "https://api.example.com/app/#/login" << true;
        QTest::newRow("API host, any case, own port") << "https://API.Example.com:443/" << true;
        QTest::newRow("API host over http") << "http://api.example.com/" << false;
        QTest::newRow("resource host given over http") << "http://res.example.com/" << false;
        QTest::newRow("foreign site") << "https://evil.example/" << false;
    }
    void pages() {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        // Arguments are the listed server URLs, the built-in page folder and a web-content folder
        // provider, left empty here.
        TrustedPageOrigins origins(
            {QUrl("https://api.example.com/api"), QUrl("http://res.example.com")}, "/opt/app/pc",
            {});
        origins.setLoopbackPort(9988);
        QCOMPARE(origins.isTrustedPage(QUrl(url)), trusted);
    }

    // A file page is the client's own only inside the web-content folder, where it really leads.
    void filePages_data() { containment::addRows(); }
    // The first compare shows the path survives the trip through QUrl. A failure in the second
    // compare is therefore a trust decision, not URL parsing.
    void filePages() {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QTemporaryDir tree;
        QVERIFY(containment::makeTree(tree.path(), "content"));
        const QString content = tree.filePath("content");
        TrustedPageOrigins origins({}, {}, [content] { return content; });
        const QUrl page = QUrl::fromLocalFile(containment::pathIn(content, path));
        QCOMPARE(page.toLocalFile(), containment::pathIn(content, path));
        QCOMPARE(origins.isTrustedPage(page), inside);
    }

    void chosenAddresses_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("named");  // empty: nothing was trusted
        QTest::addColumn<QString>("sameSite");
        QTest::addColumn<QString>("otherSite");
        QTest::newRow("web address") << "http://127.0.0.1:7000/a?x=1"
                                     << "http://127.0.0.1:7000"
                                     << "http://127.0.0.1:7000/b"
                                     << "http://127.0.0.1:7001/a";
        QTest::newRow("file") << "file:///srv/debug/a.html"
                              << "/srv/debug"
                              << "file:///srv/debug/b.html"
                              << "file:///srv/debugger/a.html";
        QTest::newRow("blank page") << "about:blank"
                                    << ""
                                    << "about:blank"
                                    << "about:blank";
    }
    // value_or maps "nothing trusted" to an empty string, the marker the data uses. The next
    // compare then expects sameSite to be trusted exactly when something was named.
    void chosenAddresses() {
        QFETCH(QString, chosen);
        QFETCH(QString, named);
        QFETCH(QString, sameSite);
        QFETCH(QString, otherSite);
        TrustedPageOrigins origins({}, {}, {});
        QCOMPARE(origins.trustChosenAddress(QUrl(chosen)).value_or(QString()), named);
        QCOMPARE(origins.isTrustedPage(QUrl(sameSite)), !named.isEmpty());
        QVERIFY(!origins.isTrustedPage(QUrl(otherSite)));
    }

    // A page's answer is kept until it navigates or the trust changes; the folder its file lay in
    // is swapped for a link leading out meanwhile, which only a new decision sees.
    void pageKeepsItsAnswerUntilItNavigatesOrTheTrustChanges_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("trusted");
        // Only with nothing in between does the stored true survive. Each other row must drop it,
        // so the fresh decision sees the link.
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("navigation") << "navigated" << false;
        QTest::newRow("web-content folder named anew") << "folder" << false;
        QTest::newRow("loopback port") << "port" << false;
        QTest::newRow("another page asked about") << "other" << false;
    }
    // The page is trusted first. Its folder is then replaced by a link to a folder outside
    // content, so a new decision resolves the real path outside and refuses it. The compare on
    // PageTrust shows whether it reused its stored answer.
    void pageKeepsItsAnswerUntilItNavigatesOrTheTrustChanges() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        const QString content = dir.filePath("content");
        const QUrl page = QUrl::fromLocalFile(content + "/1.0/index.html");
        writeFile(page.toLocalFile(), "x");
        writeFile(dir.filePath("outside/index.html"), "x");
        TrustedPageOrigins origins({}, {}, [content] { return content; });
        PageTrust pageTrust(origins);
        QVERIFY(pageTrust.isTrusted(page));

        QVERIFY(QDir(content + "/1.0").removeRecursively());
        // QFile::link makes a symbolic link here, so content/1.0 now leads to the outside folder.
        QVERIFY(QFile::link(dir.filePath("outside"), content + "/1.0"));
        if (meanwhile == "navigated") {
            pageTrust.navigated();
        } else if (meanwhile == "folder") {
            // The provider still names the same folder, only with a trailing slash. The test
            // expects even this replacement to drop the stored answer.
            origins.setWebContentFolderProvider([content] { return content + "/"; });
        } else if (meanwhile == "port") {
            origins.setLoopbackPort(9988);
        } else if (meanwhile == "other") {
            // Asking about a foreign page must be refused and must replace the stored answer for
            // the first page.
            QVERIFY(!pageTrust.isTrusted(QUrl("https://evil.example/")));
        }
        QCOMPARE(pageTrust.isTrusted(page), trusted);
        // TrustedPageOrigins itself keeps nothing: after the swap it refuses the page in every
        // row.
        QVERIFY(!origins.isTrustedPage(page));
    }

    // Names count as secret when session, sid, token or auth stand as a word, are run together
    // with others, or carry digits; names that merely begin with those letters, like sidebar, are
    // not. HttpOnly makes any name secret, but only on a trusted domain. Example: SESSIONID on
    // .example.com counts because it covers the trusted host, while .com, .0.0.1 and a subdomain
    // of the host do not.
    void secretCookies_data() {
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("secret");
        // Columns are row title, cookie text, cookie domain and expected answer.
        const auto row = [](const char* name, const char* cookie, const char* domain, bool secret) {
            QTest::newRow(name) << cookie << domain << secret;
        };
        row("a session", "JSESSIONID=v", "api.example.com", true);
        row("a session id, any case", "connect.SID=v", "api.example.com", true);
        row("a token", "XSRF-TOKEN=v", "127.0.0.1", true);
        row("auth", "_auth_v2=v", "api.example.com", true);
        row("a session of its own name", "laravel_session=v", ".api.example.com", true);
        row("a hidden key's name", "password=v", "api.example.com", true);
        row("a word with digits", "sid1=v", "api.example.com", true);
        row("a token with digits", "token2=v", "api.example.com", true);
        // addRow puts each name into its title, keeping the row titles distinct.
        for (const char* name : {"SESS1a2b3c", "SSID", "userauth", "sess_id", "_gh_sess"}) {
            QTest::addRow("run together: %s", name) << QString::fromLatin1(name) + "=v"
                                                    << "api.example.com" << true;
        }
        row("HttpOnly, whatever its name", "hx7=v; HttpOnly", "api.example.com", true);
        row("a JWT, HttpOnly", "jwt=v; HttpOnly", "api.example.com", true);
        row("a word that begins with sid", "sidebar=collapsed", "api.example.com", false);
        row("a word that begins with auth", "authorName=li", "api.example.com", false);
        row("a word that begins with token", "tokenizer_lang=zh", "api.example.com", false);
        row("an ordinary one", "lang=zh", "api.example.com", false);
        row("another site's session", "SESSION=v", "evil.example", false);
        row("another site's, HttpOnly", "hx7=v; HttpOnly", "evil.example", false);
        row("a domain above a trusted host", "SESSIONID=v", ".example.com", true);
        row("a public suffix above a trusted host", "SESSIONID=v", ".com", false);
        row("a domain above a trusted address", "SESSIONID=v", ".0.0.1", false);
        row("a subdomain of a trusted host", "SESSION=v", "x.api.example.com", false);
    }
    void secretCookies() {
        QFETCH(QString, cookie);
        QFETCH(QString, domain);
        QFETCH(bool, secret);
        TrustedPageOrigins origins({QUrl("https://api.example.com/api")}, {}, {});
        origins.setLoopbackPort(9988);
        // Each row's text holds one cookie, so constFirst has an element. Overwriting the domain
        // lets the domain column decide rather than the cookie text.
        QNetworkCookie parsed = QNetworkCookie::parseCookies(cookie.toUtf8()).constFirst();
        parsed.setDomain(domain);
        QCOMPARE(SecretCookies::isSecret(parsed, origins), secret);
    }

    // First the own page shows the handler exists. After a scripted navigation, the foreign page
    // must find neither webkit nor qt, and the log must name its origin as scheme, host and port.
    // Then every route to it is tried.
    void foreignPageGetsNoBridgeAndLeavingItBringsItBack() {
        TestHttpServer foreign;
        foreign.setReplies({htmlReply(kForeignPage)});
        NativeWebView view;
        loadOwnPage(view);
        QCOMPARE(evaluate(view.page(), "typeof window.webkit.messageHandlers.nativeHandler"),
                 QVariant("object"));

        QVERIFY(waitForUrl(view, foreignUrl(foreign), [&] {
            view.page()->runJavaScript("location.href = '" + foreignUrl(foreign) + "'");
        }));
        QCOMPARE(evaluate(view.page(), "String(window.foundBridge)"), QVariant("false"));
        QCOMPARE(evaluate(view.page(), "typeof window.webkit + ' ' + typeof window.qt"),
                 QVariant("undefined undefined"));
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(foreign.port());
        QVERIFY2(
            m_lines->logged("⚠️ 页面来源不受信任，未开放原生桥接: " + origin),
            qPrintable(m_lines->log().join('\n')));
        // sendMacGetResponse takes no callback. The second send collects the error the sender
        // reports for an untrusted page, which must carry code -4.
        std::optional<Error> refused;
        Native2WebMessageSender::shared().sendMacGetResponse("token-of-the-user", "foreign",
                                                             u"account-user_token");
        Native2WebMessageSender::shared().send(
            Native2WebMessage{"response-mac-get", std::nullopt, QJsonObject{}, std::nullopt},
            [&](const Result<QVariant>& result) { refused = result.error(); });
        QCOMPARE(refused, (Error{"Native2Web", -4, "页面来源不受信任"}));
        // A main-to-child message must not reach receiveNativeMessage either.
        view.sendNative2Web("from-main-to-child", QJsonObject{{"a", 1}});
        // The way the handlers pass posts on, tried by hand: nobody listens on this page.
        evaluate(view.page(), R"(document.dispatchEvent(new CustomEvent("kx-native-post", {detail:
            JSON.stringify(["nativeHandler", JSON.stringify({type: "get", data:
                {key: "account-user_token", requestid: "foreign"}})])}));)");
        // A fixed wait is used because the check is that nothing arrives, so there is nothing to
        // poll for.
        QTest::qWait(300);  // time for a post to cross the bridge: none may arrive
        QCOMPARE(evaluate(view.page(), "window.received.length"), QVariant(0));

        // Back as the page itself goes: the engine skips, for its own back button, entries left
        // without a user's gesture.
        QVERIFY(waitForUrl(view, "file:", [&] { view.page()->runJavaScript("history.back()"); }));
        // The answer must be the token stored in initTestCase, showing the bridge works again once
        // the own page is back.
        evaluate(view.page(), "ask('account-user_token')");
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view.page(), "window.answers.join()"),
                                  QVariant("token-of-the-user"), 15000);
    }

    // The URL is passed with spaces around it, and the view is still expected to land on it. The
    // chosen origin is logged as trusted, and the page there finds the bridge and receives exactly
    // one answer carrying the token.
    void addressChosenByTheOwnPageKeepsTheBridge() {
        TestHttpServer chosen;
        chosen.setReplies({htmlReply(kForeignPage)});
        NativeWebView view;
        loadOwnPage(view);
        QVERIFY(waitForUrl(view, foreignUrl(chosen), [&] {
            view.page()->runJavaScript("nativeBridge.post('debug-change-url', {url: ' " +
                                       foreignUrl(chosen) + " '})");
        }));
        QCOMPARE(evaluate(view.page(), "String(window.foundBridge)"), QVariant("true"));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view.page(), "window.received.length"), QVariant(1),
                                  15000);
        QVERIFY(evaluate(view.page(), "window.received[0]")
                    .toString()
                    .contains("\"value\":\"token-of-the-user\""));
        QVERIFY(m_lines->logged(
            QStringLiteral("⚠️ debug-change-url 指定的页面来源已设为受信任: "
                           "http://127.0.0.1:%1")
                .arg(chosen.port())));
    }

    // The set is posted in the same script that starts leaving. The setting must still be stored,
    // so the post counts as coming from the own page.
    void postMadeJustBeforeLeavingCountsForItsPage() {
        TestHttpServer foreign;
        foreign.setReplies({htmlReply(kForeignPage)});
        NativeWebView view;
        loadOwnPage(view);
        QVERIFY(waitForUrl(view, foreignUrl(foreign), [&] {
            view.page()->runJavaScript(
                "nativeBridge.post('set', {key: 'toolbar-order', value: 'left-behind'});"
                "location.href = '" +
                foreignUrl(foreign) + "'");
        }));
        QTRY_COMPARE_WITH_TIMEOUT(
            SettingsManager::shared().string(QStringLiteral("toolbar-order")).value_or(""),
            QStringLiteral("left-behind"), 15000);
    }

    // Although data: HTML pages pass the trust rules, opening one as a new window must be logged
    // as refused, and the view must stay on its local file.
    void windowRequestForHtmlTextStaysRefused() {
        NativeWebView view;
        loadOwnPage(view);
        view.page()->runJavaScript(
            "window.open('data:text/html,<script>window.webkit.messageHandlers.nativeHandler"
            ".postMessage(1)</script>')");
        QTRY_VERIFY_WITH_TIMEOUT(
            m_lines->logged(
                QStringLiteral("⚠️ 已拒绝在本窗口打开页面请求的地址: data:")),
            15000);
        QVERIFY(view.page()->url().isLocalFile());
    }

    // The page's secrets stay out of what the console shows, whatever the page makes of them.
    void consoleShowsNoSecretThePageGaveTheClient() {
        TestHttpServer server;
        server.setReplies({htmlReply(kSigningInPage)});
        const QUrl page(QStringLiteral("http://127.0.0.1:%1/signed-in.html").arg(server.port()));
        // Without trusting the address first, the page gets no bridge and its posts never reach
        // the client.
        QVERIFY(TrustedPageOrigins::shared().trustChosenAddress(page));
        NativeWebView view;
        QVERIFY(waitForUrl(view, page.toString(), [&] { view.page()->load(page); }));
        // As a page's own scripts find them once the client has taken them in.
        for (const QString& secret : {kPageToken, kSessionCookie, kPagePhone}) {
            QTRY_COMPARE_WITH_TIMEOUT(LogRedaction::maskedLine("a " + secret), QString("a ***"),
                                      15000);
        }
        // Attached after loading, so only messages from kConsoleWrites are counted.
        QSignalSpy messages(view.page(), &NativeWebPage::consoleMessage);
        view.page()->runJavaScript(kConsoleWrites);
        QTRY_VERIFY_WITH_TIMEOUT(m_lines->loggedStartingWith("js: written"), 15000);

        // Joins the log lines with the console lines, so a secret in either one fails the checks
        // below.
        const QString shown = (m_lines->log() + m_lines->console()).join('\n');
        QVERIFY2(shown.contains("Uncaught (in promise) Error: refresh failed: ***"),
                 qPrintable(shown));
        QCOMPARE(messages.size(), 12);
        for (const QString& secret : {kPageToken, kSessionCookie, kPagePhone}) {
            // Every 6-character slice of each secret is checked. For the 11-digit phone that is
            // six slices, starting at positions 0 to 5, so a partly masked secret also fails.
            for (qsizetype at = 0; at + 6 <= secret.size(); ++at) {
                QVERIFY2(!shown.contains(secret.mid(at, 6)), qPrintable(shown));
            }
        }
    }

    // The session cookies of a trusted page's server and script, named in words run together or
    // with digits, HttpOnly whatever their names, or set for the domain above the page's host,
    // stay out of its console lines; its ordinary cookies show.
    void consoleHidesTheSessionCookiesOfATrustedPage() {
        TestHttpServer server;
        TestHttpServer::Reply reply = htmlReply(kCookiesPage);
        for (const QString& cookie : kServerCookies) {
            // Every server cookie becomes its own Set-Cookie header on the one reply.
            reply.headers.append({"Set-Cookie", cookie.toUtf8()});
        }
        server.setReplies({reply});
        // The engine's resolver takes the host to this machine (the test's own flags).
        const QUrl page(
            QStringLiteral("http://api.example.com:%1/cookies.html").arg(server.port()));
        QVERIFY(TrustedPageOrigins::shared().trustChosenAddress(page));
        NativeWebView view;
        QVERIFY(waitForUrl(view, page.toString(), [&] { view.page()->load(page); }));
        // Values of all server and script cookies the rules count as secret. Some are HttpOnly,
        // which document.cookie never shows, so redaction must learn them elsewhere.
        const QStringList secrets{
            "S3ss1a2bV4lueQ",    "Hx7HttpOnlyV4lue", "eyJhbGciOiJIUzI1NiJ9.eyJzIjo5fQ.JwtV4lue",
            "ParentD0mainV4lue", "Ss1dV4lueQ7",      "UsrAuthV4lue8",
            "S3ssIdV4lue9",      "GhS3ssV4lue0",     "T0ken2V4lueK"};
        // Waiting until each value is masked keeps the console write from running before the
        // client knows the cookies.
        for (const QString& secret : secrets) {
            QTRY_COMPARE_WITH_TIMEOUT(LogRedaction::maskedLine("a " + secret), QString("a ***"),
                                      15000);
        }
        view.page()->runJavaScript(R"(
            console.warn(document.cookie);
            setTimeout(() => console.error("written"), 0);)");
        QTRY_VERIFY_WITH_TIMEOUT(m_lines->loggedStartingWith("js: written"), 15000);
        const QString shown = (m_lines->log() + m_lines->console()).join('\n');
        // Ordinary cookies must appear whole, name and value.
        for (const char* ordinary : {"sidebar=collapsed", "tokenizer_lang=zh-Hans-CN9"}) {
            QVERIFY2(shown.contains(QString::fromLatin1(ordinary)), qPrintable(shown));
        }
        // A secret cookie keeps its name and loses only its value.
        QVERIFY2(shown.contains("SSID=***"), qPrintable(shown));
        for (const QString& secret : secrets) {
            QVERIFY2(!shown.contains(secret), qPrintable(shown));
        }
    }

    // Words beside hidden names in a trusted page's cookies and messages stay shown in its
    // console lines; its secrets do not, the token of its stored sign-in record among them.
    void consoleShowsTheOrdinaryWordsOfATrustedPage() {
        TestHttpServer server;
        server.setReplies({htmlReply(kOrdinaryWordsPage)});
        const QUrl page(QStringLiteral("http://127.0.0.1:%1/words.html").arg(server.port()));
        QVERIFY(TrustedPageOrigins::shared().trustChosenAddress(page));
        NativeWebView view;
        QVERIFY(waitForUrl(view, page.toString(), [&] { view.page()->load(page); }));
        // The token comes only from the stored sign-in record, so this waits until the client has
        // read it.
        QTRY_COMPARE_WITH_TIMEOUT(LogRedaction::maskedLine("a frwkoCxc7rEf4NlPq"), "a ***", 15000);
        // Waits until the script's cookies exist, so the words beside hidden names are in place
        // before writing.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(view.page(), "document.cookie").toString().contains("auth_method"), 15000);
        view.page()->runJavaScript(R"(
            console.warn(JSON.stringify({password: "Hunter2Secret9"}));
            console.warn("sidebar collapsed");
            console.warn("token: %s", "frwkoCxc7rEf4NlPq");
            setTimeout(() => console.error("written"), 0);)");
        QTRY_VERIFY_WITH_TIMEOUT(m_lines->loggedStartingWith("js: written"), 15000);
        const QString shown = (m_lines->log() + m_lines->console()).join('\n');
        // The password key stays while its value is masked, and the plain words pass unchanged.
        // "token: %s" reaches the log unfilled with the token after it, so both the placeholder
        // after "token:" and the token become ***.
        for (const char* line :
             {R"(js: {"password":"***"})", "js: sidebar collapsed", "js: token: *** ***"}) {
            QVERIFY2(m_lines->logged(QString::fromUtf8(line)), qPrintable(shown));
        }
        QVERIFY2(!shown.contains("Hunter2Secret9") && !shown.contains("frwkoCxc7rEf4NlPq"),
                 qPrintable(shown));
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order. The moc
// include is needed because a class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TrustedPagesTest)
#include "tst_TrustedPages.moc"
