#pragma once

#include <QNetworkCookie>

class QWebEngineProfile;
class TrustedPageOrigins;

// The web engine's cookies that hold a session or a credential, whose values every line hides
// from the moment the engine's store holds them (LogRedaction::rememberSecret): those set for the
// very host of a page the client trusts whose names, read as words, say so: "sid", "token",
// "auth", a word that begins with "session" or ends with "sessid" or "sessionid", or a hidden
// key's name ("connect.sid", "XSRF-TOKEN", "laravel_session", "PHPSESSID"; not "sidebar").
class SecretCookies {
public:
    // The cookies the profile's store holds now and every one it gets later.
    static void watch(QWebEngineProfile* profile);
    static bool isSecret(const QNetworkCookie& cookie, const TrustedPageOrigins& origins);
};
