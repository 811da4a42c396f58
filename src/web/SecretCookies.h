#pragma once

#include <QNetworkCookie>

class QWebEngineProfile;
class TrustedPageOrigins;

// The web engine's cookies that hold a session or a credential, whose values every line hides once
// the store holds them: those of a trusted page's host, or of a domain above it that is no public
// suffix (none above an IP address), that are HttpOnly or whose names say so. A name says so read
// as words, each also with digits after it ("sid", "token", "auth", "session…", "…sessid",
// "…sessionid", a hidden key's name: "connect.sid", "XSRF-TOKEN", "laravel_session", "sid1"), or
// run together: beginning with "sess", or ending with "sid", "sess", "auth", "token" or
// "sessionid", in any case ("SESS1a2b3c", "PHPSESSID", "userauth", "_gh_sess"). Not "sidebar",
// "authorName" or "tokenizer_lang".
class SecretCookies {
public:
    // The cookies the profile's store holds now and every one it gets later.
    static void watch(QWebEngineProfile* profile);
    static bool isSecret(const QNetworkCookie& cookie, const TrustedPageOrigins& origins);
};
