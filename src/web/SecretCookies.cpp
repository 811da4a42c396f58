#include "web/SecretCookies.h"

#include "foundation/logging/LogRedaction.h"
#include "web/TrustedPageOrigins.h"

#include <QHostAddress>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>
#include <array>

namespace {

// What tells a public suffix ("com", "co.uk", "github.io") from a domain of its own: the cookie
// jar's own check, which reads the list of them.
class CookieDomains : public QNetworkCookieJar {
public:
    bool isOwnDomain(const QNetworkCookie& cookie, const QUrl& page) const {
        return validateCookie(cookie, page);
    }
};

// A cookie set for a trusted page's host itself, or for a domain above it that other hosts of the
// same owner share ("example.com" for a page of "api.example.com"); an IP address has none above.
bool isTrustedDomain(const QNetworkCookie& cookie, const TrustedPageOrigins& origins) {
    const QString domain =
        cookie.domain().startsWith(u'.') ? cookie.domain().sliced(1) : cookie.domain();
    if (domain.isEmpty()) {
        return false;
    }
    const QStringList trusted = origins.snapshot().origins;
    return std::ranges::any_of(trusted, [&cookie, &domain](const QString& origin) {
        const QUrl page(origin);
        const QString host = page.host();
        if (host.compare(domain, Qt::CaseInsensitive) == 0) {
            return true;
        }
        return QHostAddress(host).isNull() && host.endsWith(u'.' + domain, Qt::CaseInsensitive) &&
               CookieDomains().isOwnDomain(cookie, page);
    });
}

// A word as it stands, or with digits after it ("sid1").
QStringView withoutDigits(QStringView word) {
    while (!word.isEmpty() && word.back().isDigit()) {
        word.chop(1);
    }
    return word;
}

// The name's words: split at what is no letter or digit and where a lower-case letter meets an
// upper-case one ("authorName" is "author" and "name").
bool wordsNameSession(const QString& name) {
    static const QRegularExpression kWordEnds(QStringLiteral("[^A-Za-z0-9]+|(?<=[a-z])(?=[A-Z])"));
    const QStringList words = name.split(kWordEnds, Qt::SkipEmptyParts);
    return std::ranges::any_of(words, [](const QString& word) {
        const QString lower = withoutDigits(word).toString().toLower();
        return lower == u"sid" || lower == u"token" || lower == u"auth" ||
               lower.startsWith(u"session") || lower.endsWith(u"sessid") ||
               lower.endsWith(u"sessionid");
    });
}

// Words run together: "SESS1a2b3c", "SSID", "userauth", "_gh_sess".
bool runTogetherNamesSession(const QString& name) {
    const QString lower = name.toLower();
    return lower.startsWith(u"sess") ||
           std::ranges::any_of(
               std::array{u"sid", u"sess", u"auth", u"token", u"sessionid"},
               [&lower](const char16_t* ending) { return lower.endsWith(QStringView(ending)); });
}

}  // namespace

void SecretCookies::watch(QWebEngineProfile* profile) {
    QWebEngineCookieStore* store = profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [](const QNetworkCookie& cookie) {
                         if (isSecret(cookie, TrustedPageOrigins::shared())) {
                             LogRedaction::rememberSecret(QString::fromUtf8(cookie.value()),
                                                          SecretSource::received);
                         }
                     });
    store->loadAllCookies();
}

bool SecretCookies::isSecret(const QNetworkCookie& cookie, const TrustedPageOrigins& origins) {
    const QString name = QString::fromUtf8(cookie.name());
    return (cookie.isHttpOnly() || wordsNameSession(name) || runTogetherNamesSession(name) ||
            LogRedaction::isHiddenKey(name)) &&
           isTrustedDomain(cookie, origins);
}
