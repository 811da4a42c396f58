#pragma once

#include <QStringList>
#include <QStringView>

// The texts writers make of a value, each once: the value itself; JSON-escaped as JSON.stringify,
// QJsonDocument and python's json.dumps write it (with and without ensure_ascii, "\/" as some
// writers escape "/", a JSON text inside another's); URL-escaped once and twice as
// encodeURIComponent, URLSearchParams and forms ("+" for a blank), python's quote and quote_plus
// and RFC 3986 escape its UTF-8, in upper- and lower-case hex; and its UTF-8 in base64 and
// base64url, whole, and as it stands inside a longer base64 text at each of the three alignments:
// only the characters made of its own bits, since the one or two at each edge carry a neighbour's.
class SecretForms {
public:
    static QStringList of(QStringView value);
};
