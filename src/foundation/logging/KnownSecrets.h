#pragma once

#include "foundation/logging/SecretIndex.h"
#include "foundation/logging/SecretMatcher.h"
#include "foundation/logging/SecretSource.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <thread>

// The secret values the client holds, which every line hides in the forms writers make of them
// (SecretForms). Only what may be a credential is remembered (mayBeCredential); of a value longer
// than kLongestValue, its first and its last kLongestValue units, each a value of its own.
//
// Each source keeps its own share, bounded by its number of values and by the units of their
// forms; the one seen longest ago is forgotten first, and only for one of its own share, so no
// number of received values pushes out one of the client's own. A value remembered from both is
// the client's own.
//
// Remembering costs a look-up: a value's forms are made by the first line masked after it, the
// newest first, and only for as many as the share holds. Those forms go into an index
// (SecretIndex) that lines ask as well as the matcher; a thread of the set's own builds the
// matcher again over every value and publishes it, once the index holds kIndexUnits units or
// kBuildDelay after the first of a burst. No line builds an automaton. A forgotten value may be
// hidden until the matcher is built again.
class KnownSecrets {
public:
    static constexpr qsizetype kShortestValue = SecretMatcher::kShortestText;
    // Letters, "_" and "-" alone up to this many units make a word, not a credential.
    static constexpr qsizetype kLongestWord = 12;
    static constexpr qsizetype kLongestValue = 1024;
    struct Bound {
        qsizetype values = 0;
        qsizetype units = 0;
    };
    // The received share holds 1,024 values of the usual kinds (phone numbers, keys, tokens).
    static constexpr Bound kReceivedBound{1024, 800'000};
    static constexpr Bound kOwnBound{256, 200'000};
    static constexpr qsizetype kIndexUnits = 65'536;
    static constexpr std::chrono::milliseconds kBuildDelay{200};

    // The values of the whole process, which LogRedaction::maskedLine hides. Never destroyed, so
    // that the process ends without waiting for a build under way.
    static KnownSecrets& processWide();

    explicit KnownSecrets(Bound received = kReceivedBound, Bound own = kOwnBound);
    // Stops a build under way; waits only for its thread to see that.
    ~KnownSecrets();
    KnownSecrets(const KnownSecrets&) = delete;
    KnownSecrets& operator=(const KnownSecrets&) = delete;

    // Whether a value may be a credential: six units or more, not a hidden key's name
    // (HiddenKeyNames), and not a word of at most kLongestWord ASCII letters, "_" and "-" (an
    // authorization's scheme, true, null, undefined, a status, a short letters-only password).
    static bool mayBeCredential(QStringView value);

    void remember(QStringView value, SecretSource source = SecretSource::received);
    // The runs [start, end) of the line that remembered values cover, in order and apart.
    SecretMatcher::Spans spans(QStringView line);
    qsizetype size() const;
    // Whether values wait for the matcher to be built, or it is being built.
    bool building() const;

private:
    struct Value {
        QString text;
        // Made by the first line after the value was remembered; null until then.
        std::shared_ptr<const QStringList> forms;
        qsizetype units = 0;
        SecretSource source = SecretSource::received;
        // In the order forms were made; those below m_builtUpTo are read by the matcher.
        quint64 made = 0;
    };
    using Values = std::list<Value>;
    struct Share {
        Values values;
        Bound bound;
        qsizetype units = 0;
        qsizetype unmade = 0;
    };

    void rememberPart(QStringView part, SecretSource source);
    // Forgets the share's oldest values while it holds more than its bound.
    void fit(Share& share);
    void forget(Share& share, Values::iterator value);
    void makeForms();
    void makeForms(Share& share);
    void buildLoop();
    void publish(std::shared_ptr<const SecretMatcher> matcher, quint64 upTo);
    Share& shareOf(SecretSource source) { return m_shares[static_cast<size_t>(source)]; }

    // Guards all below; lines hold it shared while they ask the index.
    mutable std::shared_mutex m_lock;
    std::condition_variable_any m_wake;
    std::array<Share, 2> m_shares;
    QHash<QString, Values::iterator> m_places;
    SecretIndex m_index;
    std::shared_ptr<const SecretMatcher> m_matcher;
    quint64 m_nextMade = 0;
    quint64 m_builtUpTo = 0;
    bool m_building = false;
    std::thread m_builder;
    // Read without the lock: whether a value was ever remembered, and how many wait for forms.
    std::atomic<bool> m_anyRemembered = false;
    std::atomic<qsizetype> m_unmade = 0;
    std::atomic<bool> m_stopping = false;
};
