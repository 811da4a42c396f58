#pragma once

#include <QNetworkCookie>

class QWebEngineProfile;
class TrustedPageOrigins;

// The web engine's cookies that hold a session or a credential, whose values every line hides
// from the moment the engine's store holds them (LogRedaction::rememberSecret): those of the pages
// the client trusts that are HttpOnly or whose names hold "sess", "sid", "token", "auth" or a
// hidden key's name.
class SecretCookies {
public:
    // The cookies the profile's store holds now and every one it gets later.
    static void watch(QWebEngineProfile* profile);
    static bool isSecret(const QNetworkCookie& cookie, const TrustedPageOrigins& origins);
};
