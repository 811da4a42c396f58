#pragma once

#include <QNetworkCookie>

class QWebEngineProfile;
class TrustedPageOrigins;

// The web engine's cookies that hold a session or a credential, whose values every line hides once
// the store holds them: those set for a trusted page's very host whose names, read as words, say so
// ("sid", "token", "auth", "session…", "…sessid", "…sessionid", a hidden key's name: "connect.sid",
// "XSRF-TOKEN", "laravel_session", "PHPSESSID"; not "sidebar").
class SecretCookies {
public:
    // The cookies the profile's store holds now and every one it gets later.
    static void watch(QWebEngineProfile* profile);
    static bool isSecret(const QNetworkCookie& cookie, const TrustedPageOrigins& origins);
};
