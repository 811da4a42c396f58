/*
 * Values that pass mayBeCredential are cut by keptOf and kept in their source's share, a list
 * ordered from least to most recently seen, with m_places mapping each kept text to its node so
 * that a repeat is found and moved rather than added. Forms are made lazily: the first spans call
 * after a remember makes them and adds them to m_index. A builder thread, started once, waits out
 * a burst and builds a SecretMatcher over every made value with the lock released. It then
 * publishes the matcher and drops the values it covers from the index, and spans merges the
 * index's runs with the matcher's.
 */
#include "foundation/logging/KnownSecrets.h"

#include "foundation/logging/HiddenKeyNames.h"
#include "foundation/logging/SecretForms.h"

#include <QSet>

#include <algorithm>
#include <mutex>

KnownSecrets& KnownSecrets::processWide() {
    static KnownSecrets* const secrets = new KnownSecrets;
    return *secrets;
}

KnownSecrets::KnownSecrets() : KnownSecrets(Bounds{}) {}

KnownSecrets::KnownSecrets(Bounds bounds) {
    shareOf(SecretSource::received).bound = bounds.received;
    shareOf(SecretSource::device).bound = bounds.device;
    shareOf(SecretSource::own).bound = bounds.own;
}

KnownSecrets::~KnownSecrets() {
    {
        std::unique_lock lock(m_lock);
        // Set under the lock so that the builder, waiting on m_wake with that lock, cannot miss it
        // between testing its predicate and sleeping.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_builder.joinable()) {
        m_builder.join();
    }
}

bool KnownSecrets::mayBeCredential(QStringView value) {
    const auto isWordCharacter = [](QChar character) {
        const char16_t code = character.unicode();
        return ((code | 0x20) >= u'a' && (code | 0x20) <= u'z') || code == u'_' || code == u'-';
    };
    // "undefined" (9 letters) is a word and refused; "Bearer_token_x1" holds a digit and a
    // 13-letter alphabetic value is too long, so neither is a word.
    const bool word = value.size() <= kLongestWord && std::ranges::all_of(value, isWordCharacter);
    return value.size() >= kShortestValue && !word && !HiddenKeyNames::isHidden(value);
}

KnownSecrets::Kept KnownSecrets::keptOf(QStringView value) {
    if (value.size() <= kLongestValue) {
        return {value.toString(), 0};
    }
    // A character of two units stays whole.
    const qsizetype part = kLongestValue / 2;
    // With kLongestValue 16,384, part is 8,192: where unit 8,191 is a high surrogate the head
    // takes 8,193 units, and the tail starts one unit earlier where it would begin on a low
    // surrogate.
    const qsizetype headEnd = part + (value[part - 1].isHighSurrogate() ? 1 : 0);
    qsizetype tailStart = value.size() - part;
    tailStart -= value[tailStart].isLowSurrogate() ? 1 : 0;
    return {value.first(headEnd) + value.sliced(tailStart), headEnd};
}

QStringList KnownSecrets::formsOf(const Kept& kept) {
    if (kept.tail == 0) {
        return SecretForms::of(kept.text);
    }
    const QStringView text(kept.text);
    // Each part gets forms of its own, so no form spans the seam where the middle was dropped.
    return SecretForms::of(text.first(kept.tail)) + SecretForms::of(text.sliced(kept.tail));
}

void KnownSecrets::remember(QStringView value, SecretSource source) {
    if (!mayBeCredential(value)) {
        return;
    }
    std::unique_lock lock(m_lock);
    rememberKept(keptOf(value), source);
    // Release pairs with the acquire in spans, which skips all work until this first store.
    m_anyRemembered.store(true, std::memory_order_release);
}

void KnownSecrets::rememberFor(const QString& holder, const QStringList& values,
                               SecretSource source) {
    // Forms are cut before the lock is taken; held lets the holder's old values that are no longer
    // given be found.
    std::vector<Kept> kept;
    QSet<QString> held;
    for (const QString& value : values) {
        if (mayBeCredential(value)) {
            kept.push_back(keptOf(value));
            held.insert(kept.back().text);
        }
    }
    std::unique_lock lock(m_lock);
    Share& share = shareOf(source);
    for (auto value = share.values.begin(); value != share.values.end();) {
        // Taken first because forget erases the node `value` points at.
        const auto next = std::next(value);
        if (value->holder == holder && !held.contains(value->kept.text)) {
            forget(share, value);
        }
        value = next;
    }
    for (Kept& one : kept) {
        rememberKept(std::move(one), source, holder);
    }
    if (!kept.empty()) {
        m_anyRemembered.store(true, std::memory_order_release);
    }
}

void KnownSecrets::rememberKept(Kept kept, SecretSource source, const QString& holder) {
    // A text is stored once across all shares: a source later in SecretSource's order keeps it,
    // the same source moves it to the newest end, and an earlier one gives it up to this source.
    if (const auto known = m_places.constFind(kept.text); known != m_places.cend()) {
        const Values::iterator value = known.value();
        // A share of a higher rank keeps it as it is; its own share keeps it longer, for its
        // holder now.
        if (value->source > source) {
            return;
        }
        Share& share = shareOf(value->source);
        if (value->source == source) {
            share.values.splice(share.values.end(), share.values, value);
            // An anonymous remember keeps the holder the value already had.
            value->holder = holder.isEmpty() ? value->holder : holder;
            return;
        }
        forget(share, value);
    }
    Share& share = shareOf(source);
    const QString text = kept.text;
    // Stored without forms; m_unmade counts it until makeForms or forget takes it.
    share.values.push_back(Value{std::move(kept), nullptr, 0, source, holder, 0});
    m_places.insert(text, std::prev(share.values.end()));
    m_unmade.fetch_add(1, std::memory_order_release);
    fit(share);
}

void KnownSecrets::fit(Share& share) {
    while (share.values.size() > 1 &&
           (static_cast<qsizetype>(share.values.size()) > share.bound.values ||
            share.units > share.bound.units)) {
        // begin is the value seen longest ago; unmade values weigh 0 units, so only made forms
        // press on the unit bound.
        forget(share, share.values.begin());
    }
}

void KnownSecrets::forget(Share& share, Values::iterator value) {
    if (value->forms) {
        share.units -= value->units;
        m_index.remove(value->forms.get());
    } else {
        m_unmade.fetch_sub(1, std::memory_order_relaxed);
    }
    m_places.remove(value->kept.text);
    share.values.erase(value);
}

void KnownSecrets::makeForms() {
    for (Share& share : m_shares) {
        makeForms(share);
    }
    if (!m_index.isEmpty()) {
        // Started by the first call that leaves values in the index, and afterwards only woken.
        if (!m_builder.joinable()) {
            m_builder = std::thread(&KnownSecrets::buildLoop, this);
        }
        m_wake.notify_all();
    }
}

// The newest first, until the share's units are reached: the older ones are then forgotten
// without their forms ever being made.
void KnownSecrets::makeForms(Share& share) {
    // With a 200,000-unit bound and newest values of 120,000 and 90,000 units, both are made and
    // units reaches 210,000, which stops the loop; fit then forgets from the oldest end, down to
    // and including the 90,000-unit value.
    qsizetype units = 0;
    for (auto value = share.values.rbegin();
         value != share.values.rend() && m_unmade > 0 && units <= share.bound.units; ++value) {
        if (!value->forms) {
            auto forms = std::make_shared<const QStringList>(formsOf(value->kept));
            for (const QString& form : *forms) {
                value->units += form.size();
            }
            value->forms = std::move(forms);
            value->made = m_nextMade++;
            share.units += value->units;
            m_unmade.fetch_sub(1, std::memory_order_relaxed);
            m_index.add(value->forms);
        }
        units += value->units;
    }
    fit(share);
}

void KnownSecrets::buildLoop() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_index.isEmpty(); });
        // A burst of values is built at once.
        m_wake.wait_for(lock, kBuildDelay,
                        [this] { return m_stopping || m_index.units() >= kIndexUnits; });
        if (m_stopping) {
            return;
        }
        QStringList texts;
        for (const Share& share : m_shares) {
            for (const Value& value : share.values) {
                if (value.forms) {
                    texts << *value.forms;
                }
            }
        }
        // Values made while the lock is released get a made number of at least upTo, so they stay
        // in the index for the next build.
        const quint64 upTo = m_nextMade;
        m_building = true;
        // Lines and remembers go on during the build; m_building keeps building() true even if
        // forgets empty the index meanwhile.
        lock.unlock();
        auto matcher = std::make_shared<const SecretMatcher>(texts, &m_stopping);
        texts.clear();
        lock.lock();
        m_building = false;
        if (m_stopping) {
            return;
        }
        // Published: the values it reads leave the index.
        m_matcher = std::move(matcher);
        for (const Share& share : m_shares) {
            for (const Value& value : share.values) {
                if (value.forms && value.made < upTo) {
                    m_index.remove(value.forms.get());
                }
            }
        }
    }
}

SecretMatcher::Spans KnownSecrets::spans(QStringView line) {
    if (!m_anyRemembered.load(std::memory_order_acquire)) {
        return {};
    }
    // Checked outside the lock so that most lines never take it exclusively.
    if (m_unmade.load(std::memory_order_acquire) > 0) {
        std::unique_lock lock(m_lock);
        makeForms();
    }
    std::shared_ptr<const SecretMatcher> matcher;
    SecretMatcher::Spans found;
    {
        std::shared_lock lock(m_lock);
        matcher = m_matcher;
        if (!m_index.isEmpty()) {
            found = m_index.spans(line);
        }
    }
    // Asked outside the lock; the copied pointer keeps this matcher alive if a newer one is
    // published meanwhile.
    SecretMatcher::Spans read = matcher ? matcher->spans(line) : SecretMatcher::Spans{};
    if (found.empty() || read.empty()) {
        return found.empty() ? std::move(read) : std::move(found);
    }
    // A value stays in the index until a matcher covering it is published, so both lists may hold
    // runs over the same text before joined merges them.
    found.insert(found.end(), read.begin(), read.end());
    return SecretAutomaton::joined(std::move(found));
}

qsizetype KnownSecrets::size() const {
    std::shared_lock lock(m_lock);
    // Counts distinct kept texts over all shares, whether their forms are made or not.
    return static_cast<qsizetype>(m_places.size());
}

bool KnownSecrets::building() const {
    std::shared_lock lock(m_lock);
    return m_building || !m_index.isEmpty();
}
