#include "foundation/logging/KnownSecrets.h"

#include "foundation/logging/HiddenKeyNames.h"
#include "foundation/logging/SecretForms.h"

#include <algorithm>
#include <mutex>

KnownSecrets& KnownSecrets::processWide() {
    static KnownSecrets* const secrets = new KnownSecrets;
    return *secrets;
}

KnownSecrets::KnownSecrets(Bound received, Bound own) {
    shareOf(SecretSource::received).bound = received;
    shareOf(SecretSource::own).bound = own;
}

KnownSecrets::~KnownSecrets() {
    {
        std::unique_lock lock(m_lock);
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
    const bool word = value.size() <= kLongestWord && std::ranges::all_of(value, isWordCharacter);
    return value.size() >= kShortestValue && !word && !HiddenKeyNames::isHidden(value);
}

void KnownSecrets::remember(QStringView value, SecretSource source) {
    if (!mayBeCredential(value)) {
        return;
    }
    std::unique_lock lock(m_lock);
    if (value.size() <= kLongestValue) {
        rememberPart(value, source);
    } else {
        // A character of two units stays whole.
        const qsizetype headEnd =
            kLongestValue + (value[kLongestValue - 1].isHighSurrogate() ? 1 : 0);
        const qsizetype tailStart = value.size() - kLongestValue;
        rememberPart(value.first(headEnd), source);
        rememberPart(value.sliced(tailStart - (value[tailStart].isLowSurrogate() ? 1 : 0)), source);
    }
    m_anyRemembered.store(true, std::memory_order_release);
}

void KnownSecrets::rememberPart(QStringView part, SecretSource source) {
    const QString text = part.toString();
    if (const auto known = m_places.constFind(text); known != m_places.cend()) {
        const Values::iterator value = known.value();
        Share& share = shareOf(value->source);
        // Seen again: the last of its share to be forgotten; received before, now the client's own.
        if (source == value->source || source == SecretSource::received) {
            share.values.splice(share.values.end(), share.values, value);
            return;
        }
        forget(share, value);
    }
    Share& share = shareOf(source);
    share.values.push_back(Value{text, nullptr, 0, source, 0});
    m_places.insert(text, std::prev(share.values.end()));
    m_unmade.fetch_add(1, std::memory_order_release);
    fit(share);
}

void KnownSecrets::fit(Share& share) {
    while (static_cast<qsizetype>(share.values.size()) > share.bound.values ||
           share.units > share.bound.units) {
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
    m_places.remove(value->text);
    share.values.erase(value);
}

void KnownSecrets::makeForms() {
    for (Share& share : m_shares) {
        makeForms(share);
    }
    if (!m_index.isEmpty()) {
        if (!m_builder.joinable()) {
            m_builder = std::thread(&KnownSecrets::buildLoop, this);
        }
        m_wake.notify_all();
    }
}

// The newest first, until the share's units are reached: the older ones are then forgotten
// without their forms ever being made.
void KnownSecrets::makeForms(Share& share) {
    qsizetype units = 0;
    for (auto value = share.values.rbegin();
         value != share.values.rend() && m_unmade > 0 && units <= share.bound.units; ++value) {
        if (!value->forms) {
            auto forms = std::make_shared<const QStringList>(SecretForms::of(value->text));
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
        const quint64 upTo = m_nextMade;
        m_building = true;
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
    SecretMatcher::Spans read = matcher ? matcher->spans(line) : SecretMatcher::Spans{};
    if (found.empty() || read.empty()) {
        return found.empty() ? std::move(read) : std::move(found);
    }
    found.insert(found.end(), read.begin(), read.end());
    return SecretAutomaton::joined(std::move(found));
}

qsizetype KnownSecrets::size() const {
    std::shared_lock lock(m_lock);
    return static_cast<qsizetype>(m_places.size());
}

bool KnownSecrets::building() const {
    std::shared_lock lock(m_lock);
    return m_building || !m_index.isEmpty();
}
