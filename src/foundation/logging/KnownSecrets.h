#pragma once

#include "foundation/logging/SecretIndex.h"
#include "foundation/logging/SecretMatcher.h"
#include "foundation/logging/SecretSource.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <shared_mutex>
#include <thread>

// The secret values the client holds, which every line hides in the forms writers make of them
// (SecretForms): what may be a credential, a value longer than kLongestValue by its first and its
// last kLongestValue units. Each source keeps a share of its own, bounded by its number of values
// and the units of their forms, the one seen longest ago forgotten first: no number of received
// values pushes out one of the client's own (a value remembered from both is its own).
//
// Remembering is a look-up; the first line masked after makes the forms of the newest values the
// share holds, into an index (SecretIndex) that lines ask besides the matcher. A thread of the
// set's own builds the matcher over every value and publishes it once the index holds kIndexUnits
// units or kBuildDelay after a burst's first; no line builds one. A forgotten value may be hidden
// until then.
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

    // Six units or more, no hidden key's name (HiddenKeyNames), no ASCII word of kLongestWord
    // letters, "_" and "-" or fewer (a scheme, true, null, undefined, a status, a short password).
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
        // In the order forms were made; a published matcher reads those made before its build.
        quint64 made = 0;
    };
    using Values = std::list<Value>;
    struct Share {
        Values values;
        Bound bound;
        qsizetype units = 0;
    };

    void rememberPart(QStringView part, SecretSource source);
    // Forgets the share's oldest values while it holds more than its bound.
    void fit(Share& share);
    void forget(Share& share, Values::iterator value);
    void makeForms();
    void makeForms(Share& share);
    void buildLoop();
    Share& shareOf(SecretSource source) { return m_shares[static_cast<size_t>(source)]; }

    // Guards all below; lines hold it shared while they ask the index.
    mutable std::shared_mutex m_lock;
    std::condition_variable_any m_wake;
    std::array<Share, 2> m_shares;
    QHash<QString, Values::iterator> m_places;
    SecretIndex m_index;
    std::shared_ptr<const SecretMatcher> m_matcher;
    quint64 m_nextMade = 0;
    bool m_building = false;
    std::thread m_builder;
    // Read without the lock: whether a value was ever remembered, and how many wait for forms.
    std::atomic<bool> m_anyRemembered = false;
    std::atomic<qsizetype> m_unmade = 0;
    std::atomic<bool> m_stopping = false;
};
