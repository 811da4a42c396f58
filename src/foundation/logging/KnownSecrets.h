#pragma once

#include "foundation/logging/SecretMatcher.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

// The secret values the client holds, which every line hides in the forms writers make of them
// (SecretForms). A value shorter than kShortestValue is not remembered; of more than
// kMostValues the one seen longest ago is forgotten and shows again. A value longer than
// kLongestPiece is remembered as overlapping pieces of it, each a value of its own.
//
// Lines are masked on many threads: remembering only notes the value, and the first line masked
// after a change builds the matcher for all of them and publishes it; each thread keeps the one it
// used last, so a line is scanned with no lock held and a burst of values costs one build.
class KnownSecrets {
public:
    static constexpr qsizetype kShortestValue = SecretMatcher::kShortestText;
    static constexpr qsizetype kMostValues = 1024;
    static constexpr qsizetype kLongestPiece = 1024;

    // The values of the whole process, which LogRedaction::maskedLine hides.
    static KnownSecrets& processWide();

    KnownSecrets() = default;
    KnownSecrets(const KnownSecrets&) = delete;
    KnownSecrets& operator=(const KnownSecrets&) = delete;

    void remember(QStringView value);
    // The line with every form of every value read "***"; the same string when it holds none.
    QString hidden(const QString& line) const;
    qsizetype size() const;

private:
    struct Value {
        QString text;
        QStringList forms;
    };
    struct Published {
        quint64 version = 0;
        std::shared_ptr<const SecretMatcher> matcher;
    };

    void rememberPiece(QStringView piece);
    // Whether the value is known; if so it becomes the last to be forgotten.
    bool refreshed(const QString& text);
    Published published() const;

    mutable std::mutex m_mutex;
    // Seen longest ago first.
    std::list<Value> m_values;
    QHash<QString, std::list<Value>::iterator> m_places;
    // Unique in the process for each set of values; 0 while there is none.
    std::atomic<quint64> m_version = 0;
    mutable Published m_published;
};
