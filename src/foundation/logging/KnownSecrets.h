#pragma once

#include "foundation/logging/SecretIndex.h"
#include "foundation/logging/SecretMatcher.h"
#include "foundation/logging/SecretSource.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <shared_mutex>
#include <thread>

// The secret values the client holds, which every line hides in the forms writers make of them
// (SecretForms): what may be a credential, whole up to kLongestValue units, a longer value by its
// first and its last kLongestValue / 2. Each source keeps a share of its own, bounded by its number
// of values and the units of their forms, the one seen longest ago forgotten first, but for the
// newest: no number of values of one source pushes out another's. A holder (a device, the upload)
// holds the values it gave last: they replace those it gave before, as its share's newest.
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
    static constexpr qsizetype kLongestValue = 16'384;
    struct Bound {
        qsizetype values = 0;
        qsizetype units = 0;
    };
    // The received share holds 1,024 values of the usual kinds (phone numbers, keys, tokens).
    static constexpr Bound kReceivedBound{1024, 640'000};
    // Sixteen devices whose credentials are a base64 token of 1,024 units (17,660 units of forms).
    static constexpr Bound kDeviceBound{256, 320'000};
    static constexpr Bound kOwnBound{256, 200'000};
    struct Bounds {
        Bound received = kReceivedBound;
        Bound device = kDeviceBound;
        Bound own = kOwnBound;
    };
    static constexpr qsizetype kIndexUnits = 65'536;
    static constexpr std::chrono::milliseconds kBuildDelay{200};

    // The values of the whole process, which LogRedaction::maskedLine hides. Never destroyed, so
    // that the process ends without waiting for a build under way.
    static KnownSecrets& processWide();

    KnownSecrets();
    explicit KnownSecrets(Bounds bounds);
    // Stops a build under way; waits only for its thread to see that.
    ~KnownSecrets();

    // Six units or more, no hidden key's name (HiddenKeyNames), no ASCII word of kLongestWord
    // letters, "_" and "-" or fewer (a scheme, true, null, undefined, a status, a short password).
    static bool mayBeCredential(QStringView value);

    void remember(QStringView value, SecretSource source = SecretSource::received);
    // The values `holder` holds now, in `source`'s share: those it held before and holds no more
    // are forgotten.
    void rememberFor(const QString& holder, const QStringList& values, SecretSource source);
    // The runs [start, end) of the line that remembered values cover, in order and apart.
    SecretMatcher::Spans spans(QStringView line);
    qsizetype size() const;
    // Whether values wait for the matcher to be built, or it is being built.
    bool building() const;

private:
    // What a value is kept by: itself, or its first and its last kLongestValue / 2 units together.
    struct Kept {
        QString text;
        // Where the last part starts in `text`; 0 for a value kept whole.
        qsizetype tail = 0;
    };
    struct Value {
        Kept kept;
        // Made by the first line after the value was remembered; null until then.
        std::shared_ptr<const QStringList> forms;
        qsizetype units = 0;
        SecretSource source = SecretSource::received;
        // Who gave it, where it replaces what they gave before; empty for anyone.
        QString holder;
        // In the order forms were made; a published matcher reads those made before its build.
        quint64 made = 0;
    };
    using Values = std::list<Value>;
    struct Share {
        Values values;
        Bound bound;
        qsizetype units = 0;
    };

    static Kept keptOf(QStringView value);
    // The forms of the value or of each of its parts.
    static QStringList formsOf(const Kept& kept);
    void rememberKept(Kept kept, SecretSource source, const QString& holder = {});
    // Forgets the share's oldest values while it holds more than its bound, but the newest.
    void fit(Share& share);
    void forget(Share& share, Values::iterator value);
    void makeForms();
    void makeForms(Share& share);
    void buildLoop();
    Share& shareOf(SecretSource source) { return m_shares[static_cast<size_t>(source)]; }

    // Guards all below; lines hold it shared while they ask the index.
    mutable std::shared_mutex m_lock;
    std::condition_variable_any m_wake;
    std::array<Share, 3> m_shares;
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
