#pragma once

#include <QJsonValue>

// Remembers the secrets of structured data as it enters (LogRedaction::rememberSecret): texts,
// and whole numbers as their digits.
class SecretMembers {
public:
    // Every value under a hidden key (LogRedaction::isHiddenKey), or beside a "key" or "name" that
    // is one, at any depth.
    static void rememberHidden(const QJsonValue& value);
    // Every value inside, as of a thing the client keeps protected.
    static void rememberAll(const QJsonValue& value);
};
