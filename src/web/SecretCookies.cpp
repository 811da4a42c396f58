#include "web/SecretCookies.h"

#include "foundation/logging/LogRedaction.h"
#include "web/TrustedPageOrigins.h"

#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>

namespace {

bool isTrustedDomain(QStringView domain, const TrustedPageOrigins& origins) {
    // ".example.com" also covers its subdomains, "example.com" (set without a domain) its host.
    if (domain.startsWith(u'.')) {
        domain = domain.sliced(1);
    }
    const QStringList trusted = origins.snapshot().origins;
    return !domain.isEmpty() && std::ranges::any_of(trusted, [domain](const QString& origin) {
        const QString host = QUrl(origin).host();
        return host.compare(domain, Qt::CaseInsensitive) == 0 ||
               host.endsWith(u'.' + domain.toString(), Qt::CaseInsensitive);
    });
}

}  // namespace

void SecretCookies::watch(QWebEngineProfile* profile) {
    QWebEngineCookieStore* store = profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [](const QNetworkCookie& cookie) {
                         if (isSecret(cookie, TrustedPageOrigins::shared())) {
                             LogRedaction::rememberSecret(QString::fromUtf8(cookie.value()));
                         }
                     });
    store->loadAllCookies();
}

bool SecretCookies::isSecret(const QNetworkCookie& cookie, const TrustedPageOrigins& origins) {
    const QString name = QString::fromUtf8(cookie.name()).toLower();
    const bool named =
        std::ranges::any_of(std::initializer_list<QStringView>{u"sess", u"sid", u"token", u"auth"},
                            [&name](QStringView word) { return name.contains(word); });
    return (cookie.isHttpOnly() || named || LogRedaction::isHiddenKey(name)) &&
           isTrustedDomain(cookie.domain(), origins);
}
