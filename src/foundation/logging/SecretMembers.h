#pragma once

#include "foundation/logging/SecretSource.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// The secrets of structured data as it enters (LogRedaction::rememberSecret): texts, and whole
// numbers as their digits. A text that is itself JSON (an object or an array) is read as such, its
// members by their names, and not taken whole.
class SecretMembers {
public:
    // The values of hidden keys (LogRedaction::isHiddenKey), and of a "value" beside a "key" or
    // "name" that is one, at any depth: a hidden key's own value and the items of its arrays; an
    // object's members count by their own names.
    static QStringList hiddenIn(const QJsonValue& value);
    // Every value inside, as of a thing the client keeps protected.
    static QStringList allIn(const QJsonValue& value);
    // Every text inside, as of a device's credentials; a text that holds no JSON is one whole.
    static QStringList textsIn(const QJsonValue& value);
    // A record's own fields under hidden names, texts and whole numbers; nothing below them.
    static QStringList fieldsOf(const QJsonObject& record);

    static void rememberHidden(const QJsonValue& value, SecretSource source);
    static void rememberAll(const QJsonValue& value, SecretSource source);
};
