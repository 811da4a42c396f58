#include "web/SecretCookies.h"

#include "foundation/logging/LogRedaction.h"
#include "web/TrustedPageOrigins.h"

#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>

namespace {

// A cookie set for a trusted page's host itself ("example.com" or ".example.com" for a page of
// example.com), not for a domain above it that other hosts share.
bool isTrustedDomain(QStringView domain, const TrustedPageOrigins& origins) {
    domain = domain.startsWith(u'.') ? domain.sliced(1) : domain;
    const QStringList trusted = origins.snapshot().origins;
    return !domain.isEmpty() && std::ranges::any_of(trusted, [domain](const QString& origin) {
        return QUrl(origin).host().compare(domain, Qt::CaseInsensitive) == 0;
    });
}

// The name's words: split at what is no letter or digit and where a lower-case letter meets an
// upper-case one ("authorName" is "author" and "name").
bool namesSession(const QString& name) {
    static const QRegularExpression kWordEnds(QStringLiteral("[^A-Za-z0-9]+|(?<=[a-z])(?=[A-Z])"));
    const QStringList words = name.split(kWordEnds, Qt::SkipEmptyParts);
    return std::ranges::any_of(words, [](const QString& word) {
        const QString lower = word.toLower();
        return lower == u"sid" || lower == u"token" || lower == u"auth" ||
               lower.startsWith(u"session") || lower.endsWith(u"sessid") ||
               lower.endsWith(u"sessionid");
    });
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
    return (namesSession(name) || LogRedaction::isHiddenKey(name)) &&
           isTrustedDomain(cookie.domain(), origins);
}
