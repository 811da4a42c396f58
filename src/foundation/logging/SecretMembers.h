#pragma once

#include "foundation/logging/SecretSource.h"

#include <QJsonValue>

// Remembers the secrets of structured data as it enters (LogRedaction::rememberSecret): texts,
// and whole numbers as their digits. A text that is itself JSON (an object or an array) is read as
// such, its members by their names, and not remembered whole.
class SecretMembers {
public:
    // The values of hidden keys (LogRedaction::isHiddenKey), and of a "value" beside a "key" or
    // "name" that is one, at any depth: a hidden key's own value and the items of its arrays; an
    // object's members count by their own names.
    static void rememberHidden(const QJsonValue& value, SecretSource source);
    // Every value inside, as of a thing the client keeps protected.
    static void rememberAll(const QJsonValue& value, SecretSource source);
};
