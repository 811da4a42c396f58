#pragma once

#include "foundation/logging/SecretMatcher.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The secret values the client holds, which every line hides in the forms writers make of them
// (SecretForms). A value shorter than kShortestValue is not remembered; of more than
// kMostValues the one seen longest ago is forgotten. A value longer than kLongestPiece is
// remembered as overlapping pieces of it, each a value of its own.
//
// Lines are masked on many threads with no lock held: each reads with the matcher last published,
// taken for the line alone, so that no thread holds on to old automata.
// A large automaton reads the values known when it was built; the values remembered since are read
// by a small one, built again by the first line masked after each new value. Once the small one
// holds kRecentUnits units of forms it is kept as it is, and a thread of the set's own builds the
// large automaton again over every value but the forgotten ones, and publishes it when done. So a
// new value costs the line after it a build over at most about kRecentUnits units, however many
// values are known, and a forgotten value may still be hidden until the large automaton is built
// again.
class KnownSecrets {
public:
    static constexpr qsizetype kShortestValue = SecretMatcher::kShortestText;
    static constexpr qsizetype kMostValues = 1024;
    static constexpr qsizetype kLongestPiece = 1024;
    static constexpr qsizetype kRecentUnits = 16384;

    // The values of the whole process, which LogRedaction::maskedLine hides.
    static KnownSecrets& processWide();

    // At most `mostValues` values: the client's kMostValues, fewer for a benchmark's set.
    explicit KnownSecrets(qsizetype mostValues = kMostValues);
    // Waits for the large automaton being built.
    ~KnownSecrets();
    KnownSecrets(const KnownSecrets&) = delete;
    KnownSecrets& operator=(const KnownSecrets&) = delete;

    void remember(QStringView value);
    // The line with every form of every value read "***"; the same string when it holds none.
    QString hidden(const QString& line);
    qsizetype size() const;
    // Whether the large automaton is being built again.
    bool rebuilding() const;

private:
    struct Value {
        QString text;
        QStringList forms;
        qsizetype units = 0;
        // In the order values were first remembered.
        quint64 number = 0;
    };
    struct Published {
        // Every value remembered up to this change is read.
        quint64 version = 0;
        SecretMatcher matcher;
    };
    // The forms of values numbered below `upTo`, as of change `version`.
    struct Forms {
        QStringList texts;
        qsizetype units = 0;
        quint64 upTo = 0;
        quint64 version = 0;
    };
    // An automaton over the values numbered below `upTo` since the one before it.
    struct Part {
        std::shared_ptr<const SecretAutomaton> automaton;
        quint64 upTo = 0;
    };

    void rememberPiece(QStringView piece);
    // Whether the value is known; if so it becomes the last to be forgotten.
    bool refreshed(const QString& text);
    std::shared_ptr<const Published> caughtUp(quint64 version);
    // The forms of the values numbered from `from` on.
    Forms formsFrom(quint64 from, quint64 upTo = UINT64_MAX) const;
    void publish(quint64 version);
    void startRebuilding();
    void rebuildLarge();

    const qsizetype m_mostValues;
    // Guards the values; taken briefly, never while an automaton is built.
    mutable std::mutex m_valuesMutex;
    // Seen longest ago first.
    std::list<Value> m_values;
    QHash<QString, std::list<Value>::iterator> m_places;
    quint64 m_nextNumber = 0;
    // Counts the changes; 0 while there is no value.
    std::atomic<quint64> m_version = 0;

    // Guards the automata and their publication; taken before m_valuesMutex when both are.
    mutable std::mutex m_automataMutex;
    std::shared_ptr<const SecretAutomaton> m_large;
    // The small automata kept as they are until the large one reads their values.
    std::vector<Part> m_kept;
    std::shared_ptr<const SecretAutomaton> m_recent;
    // The values numbered from here on are read by m_recent.
    quint64 m_recentFrom = 0;
    quint64 m_publishedVersion = 0;
    bool m_rebuilding = false;
    bool m_stopping = false;
    std::thread m_rebuilder;
    std::atomic<std::shared_ptr<const Published>> m_published;
};
