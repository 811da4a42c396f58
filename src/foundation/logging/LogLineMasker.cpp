#include "foundation/logging/LogLineMasker.h"

#include "foundation/logging/LogText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kEntryMember = HiddenKeyNames::entryName | HiddenKeyNames::entryValue;
// Values before their names are followed this deep.
constexpr size_t kEarlyValuesKept = 4;

// What the scan stops at: separators, an element's ">", a pair's "[" or "(", and the characters
// that may start an escape, as the reader names them.
constexpr auto kStopCharacters = [] {
    constexpr std::u16string_view kSeparatorStops = u":=>[(";
    std::array<char16_t, kSeparatorStops.size() + LineReader::kEscapeStarts.size()> stops{};
    std::ranges::copy(kSeparatorStops, stops.begin());
    std::ranges::copy(LineReader::kEscapeStarts, stops.begin() + kSeparatorStops.size());
    return stops;
}();

#if defined(__SSE2__)
// The lanes of `bytes` that hold a stop. One comparison for each stop, laid out when the client is
// compiled, so that no build type keeps the stops on the stack, loops over them or calls for them.
template <size_t... Stop>
[[gnu::always_inline]] inline __m128i stopsIn(__m128i bytes,
                                              std::index_sequence<Stop...> /*stops*/) {
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(
          hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kStopCharacters[Stop]))))),
     ...);
    return hits;
}

// The stops among the eight characters at each of `low` and `high`, one bit a character. Every
// stop is ASCII: narrowed to bytes, a character past U+00FF becomes 0xFF or 0x00 and no stop.
[[gnu::always_inline]] inline unsigned stopMask(const char16_t* low, const char16_t* high) {
    static_assert(std::ranges::all_of(kStopCharacters,
                                      [](char16_t stop) { return stop > 0 && stop < 0x80; }));
    const __m128i bytes =
        _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i_u*>(low)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(high)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(stopsIn(bytes, std::make_index_sequence<kStopCharacters.size()>())));
}
#endif

// The next stop at or after `from`, or `size`, sixteen at a time.
qsizetype nextStop(const char16_t* text, qsizetype from, qsizetype size) {
#if defined(__SSE2__)
    for (; from + 16 <= size; from += 16) {
        if (const unsigned mask = stopMask(text + from, text + from + 8); mask != 0) {
            return from + std::countr_zero(mask);
        }
    }
    if (from + 8 <= size) {
        // The last eight read twice; only the first eight's lanes count.
        if (const unsigned mask = stopMask(text + from, text + from) & 0xFFU; mask != 0) {
            return from + std::countr_zero(mask);
        }
        from += 8;
    }
#endif
    static constexpr LogText::AsciiSet kStops = [] {
        LogText::AsciiSet set{};
        for (const char16_t stop : kStopCharacters) {
            set[stop] = true;
        }
        return set;
    }();
    while (from < size && !LogText::holds(kStops, text[from])) {
        ++from;
    }
    return from;
}

}  // namespace

LogLineMasker::LogLineMasker(const QString& line)
    : m_line(line), m_text(line), m_reader(m_text), m_values(m_reader) {
    scan();
}

void LogLineMasker::scan() {
    const char16_t* characters = m_text.utf16();
    const qsizetype size = m_text.size();
    for (qsizetype i = nextStop(characters, 0, size); i < size; i = nextStop(characters, i, size)) {
        const LineCharacter read = m_reader.at(i);
        const char16_t stop = read.character;
        m_escapedTo = read.size() > 1 ? read.end : m_escapedTo;
        if (stop == u':' || stop == u'=') {
            i = onSeparator(read);
        } else {
            // Nothing inside a hidden text or word starts an element or a pair.
            const bool opens =
                (stop == u'>' || stop == u'[' || stop == u'(') && !isInsideHiddenText(read.start);
            i = !opens ? read.end : stop == u'>' ? onElementStart(read) : onPair(read);
        }
        // Past what the rules may read of a line, the rest is hidden unread.
        if (m_reader.isSpent()) {
            hide(Span{read.start, size}, LineCharacter{}, m_edits);
            break;
        }
    }
    for (EditRun* run : {&m_edits, &m_structureEdits, &m_earlyEdits}) {
        if (!run->inOrder) {
            std::ranges::stable_sort(run->edits, EditRun::goesBefore);
        }
    }
}

// The runs merged in the order of the line; where two start and end together, an object's member
// first, then the scan's.
template <typename Use>
void LogLineMasker::forEachEdit(Use use) const {
    const std::array<const EditRun*, 3> runs = {&m_structureEdits, &m_edits, &m_earlyEdits};
    std::array<qsizetype, 3> next{};
    for (;;) {
        const Edit* first = nullptr;
        size_t from = 0;
        for (size_t run = 0; run < runs.size(); ++run) {
            const auto& edits = runs[run]->edits;
            if (next[run] < edits.size() &&
                (first == nullptr || EditRun::goesBefore(edits[next[run]], *first))) {
                first = &edits[next[run]];
                from = run;
            }
        }
        if (first == nullptr) {
            return;
        }
        ++next[from];
        use(*first);
    }
}

QString LogLineMasker::masked(std::span<const std::pair<qsizetype, qsizetype>> values) {
    if (values.empty() && m_edits.edits.isEmpty() && m_structureEdits.edits.isEmpty() &&
        m_earlyEdits.edits.isEmpty()) {
        return m_line;
    }
    QString out;
    out.reserve(m_text.size() + m_edits.edits.size() * 8);
    qsizetype copied = 0;
    // The run of the line being hidden. One inside it goes with it; a value's span that overlaps
    // or touches it joins it, and then it keeps no quotes.
    std::optional<Edit> run;
    bool runHoldsValue = false;
    const auto flush = [&] {
        out.append(m_text.sliced(copied, run->span.start - copied));
        out.append(text(run->quote)).append(LogText::kMask).append(text(run->quote));
        copied = run->span.end;
    };
    const auto add = [&](const Edit& edit, bool value) {
        const bool joins = run && (edit.span.start < run->span.end ||
                                   (edit.span.start == run->span.end && (value || runHoldsValue)));
        if (!joins) {
            if (run) {
                flush();
            }
            run = edit;
            runHoldsValue = value;
        } else if (edit.span.end > run->span.end) {
            run->span.end = edit.span.end;
            run->quote = value ? Span{} : run->quote;
        }
        runHoldsValue = runHoldsValue || value;
    };
    auto next = values.begin();
    const auto addValuesBefore = [&](qsizetype position) {
        for (; next != values.end() && next->first < position; ++next) {
            add(Edit{{next->first, next->second}, {}}, true);
        }
    };
    forEachEdit([&](const Edit& edit) {
        addValuesBefore(edit.span.start);
        add(edit, false);
    });
    addValuesBefore(m_text.size() + 1);
    if (run) {
        flush();
    }
    out.append(m_text.sliced(copied));
    return out;
}

QList<LogLineMasker::Span> LogLineMasker::hiddenSpans() const {
    QList<Span> spans;
    forEachEdit([&spans](const Edit& edit) { spans.append(edit.span); });
    return spans;
}

qsizetype LogLineMasker::onSeparator(const LineCharacter& separator) {
    // A hash's "=>" is one separator, each of its characters written plainly or with any escape
    // ("\u003d>", "%3D%3E").
    qsizetype next = separator.end;
    QChar written(separator.character);
    if (separator.character == u'=' && next < m_text.size()) {
        const LineCharacter arrow = m_reader.at(next);
        next = arrow.character == u'>' ? arrow.end : next;
        written = arrow.character == u'>' ? QChar(u'>') : written;
    }
    // Past blanks and a closing quote to the key's name.
    Name key = nameBefore(separator.start, m_floor, separator.urlLevel, true);
    int& kinds = key.kinds.whole;
    // A "]" before the "=", written plainly or as "%5D".
    if (written == u'=' && key.start == separator.start && separator.start > m_floor &&
        (m_text[separator.start - 1] == u']' ||
         (m_text[separator.start - 1].unicode() | 0x20) == u'd')) {
        kinds |= nestedFormNameKinds(separator.start, separator.urlLevel);
    }
    // A key inside a hidden object or array hides its value too.
    if (key.start < m_hiddenTo && (kinds & HiddenKeyNames::entryName) == 0) {
        kinds = (kinds & HiddenKeyNames::wholeLine) | HiddenKeyNames::credential;
    }
    const int level = std::max(separator.urlLevel, key.quote.urlLevel);
    // The key starts at its name's opening quote, written as the closing one.
    const auto keyStart = [&key] { return std::max(qsizetype{0}, key.start - key.quote.size()); };
    if ((kinds & kEntryMember) != 0) {
        return onEntryMember(kinds, m_values.at(next, key.quote, written, level), keyStart(), next);
    }
    // Nothing inside a hidden text or word starts a key ("Rgqd=" in {"token": "Rgqd=", …}), nor
    // inside a text of a hidden structure (`'{"token":["Rgqd="],…}'`): the members after it show
    // as they are.
    if ((kinds & HiddenKeyNames::kHidden) == 0 || isInsideHiddenText(separator.start)) {
        return next;
    }
    // A header's value runs to its line's end, and the keys inside it keep their rule: it may run
    // on over the members after its own. After "=" it ends as a map's member does
    // (`{Authorization=Bearer eyJ…, status=true}`), or as a form's field where another follows
    // ("a=1&cookie=…&b=2"). Any other value of a key not quoted (a structure's own keys are) ends
    // at the latest with the text around that key ("unexpected token: { at line 3").
    const auto headerValue = [&] {
        return m_values.at(next, key.quote, QChar(), level, -1, written == u'=');
    };
    const bool headerName = (kinds & HiddenKeyNames::wholeLine) != 0;
    Value value = headerName && written != u'='
                      ? headerValue()
                      : m_values.at(next, key.quote, written, level,
                                    key.quote.character == 0 ? keyStart() : -1);
    const bool header = headerName && (written != u'=' || value.end == m_text.size() ||
                                       m_reader.urlAt(value.end).character != u'&');
    value = header && written == u'=' ? headerValue() : value;
    const Span hiddenValue = m_hiddenValue;
    const qsizetype resume = hideValue(value);
    m_hiddenValue = header && value.kind == ValueKind::bare ? hiddenValue : m_hiddenValue;
    if ((kinds & HiddenKeyNames::personal) != 0 && value.kind == ValueKind::bare) {
        hideFollowingNumbers(value.end, value.quote, level);
    }
    return resume;
}

// A list of phone and ID-card numbers under one key ("13800000000、13900000000") is all personal.
void LogLineMasker::hideFollowingNumbers(qsizetype after, const LineCharacter& quote, int level) {
    for (Span number = m_values.followingNumber(after, level); number.size() > 0;
         number = m_values.followingNumber(number.end, level)) {
        hide(number, quote, m_edits);
    }
}

// The one reading of a name that ends at `end`, back to `floor` at most; a key's (`key`) past
// blanks and a closing quote first. It is read as the line stands unless an escape may reach into
// what was read: for a key, one the scan read ends where reading stopped or later; for any name,
// the reader tells that one may begin before it or end in its first few characters. Then it is read
// again through the reader, and a hidden kind of the first reading stays (a hidden name after an
// escape that reads as a letter of it, "1\phone").
LogLineMasker::Name LogLineMasker::nameBefore(qsizetype end, qsizetype floor, int form,
                                              bool key) const {
    Name name;
    qsizetype nameEnd = end;
    while (key && nameEnd > floor && LogText::isBlank(m_text[nameEnd - 1].unicode())) {
        --nameEnd;
    }
    if (key && nameEnd > floor && LogText::isQuote(m_text[nameEnd - 1].unicode())) {
        // With the backslashes before it, as JSON text inside JSON text escapes it. A plain one is
        // set a field at a time: a whole LineCharacter made on the stack stalls its copy.
        if (nameEnd - 1 > floor && m_text[nameEnd - 2] == LineReader::kBackslash) {
            name.quote = m_reader.before(nameEnd, floor, form);
        } else {
            name.quote.character = m_text[nameEnd - 1].unicode();
            name.quote.start = nameEnd - 1;
            name.quote.end = nameEnd;
        }
        nameEnd = name.quote.start;
    }
    name.kinds = HiddenKeyNames::walkBack(m_text, nameEnd, floor, name.start);
    if ((key && m_escapedTo < name.start) || readsAsItStands(name.start, nameEnd, floor)) {
        return name;
    }
    constexpr int kKept = HiddenKeyNames::kHidden | HiddenKeyNames::wholeLine;
    const HiddenKeyNames::NameKinds asItStands = name.kinds;
    name = Name{};
    for (LineCharacter read; key && end > floor; end = read.start) {
        read = m_reader.before(end, floor, form);
        if (!LogText::isBlank(read.character)) {
            name.quote = LogText::isQuote(read.character) ? read : LineCharacter{};
            end = LogText::isQuote(read.character) ? read.start : end;
            break;
        }
    }
    name.kinds = HiddenKeyNames::readBack(m_reader, end, floor, name.start);
    name.kinds.whole |= asItStands.whole & kKept;
    name.kinds.ending |= asItStands.ending & kKept;
    return name;
}

// Most names stop at a quote, blank or bracket; otherwise an escape may begin before the name and
// end in its first few characters ("%2e" of "token%2e", "\u002e").
bool LogLineMasker::readsAsItStands(qsizetype stop, qsizetype end, qsizetype floor) const {
    const char16_t before = stop == floor ? u' ' : m_text[stop - 1].unicode();
    bool escaped = LineReader::mayStartEscape(before);
    for (qsizetype tail = stop; !escaped && tail <= std::min(end, stop + 3); ++tail) {
        escaped = tail > floor && m_reader.mayEndEscape(tail, floor, 0);
    }
    return before == u'"' || before == u' ' || before == u'{' || !escaped;
}

// An entry's member at `position` ({"name": <a hidden key>, "value": …}, either order, any letter
// case; "key", "ArgumentName"). The scan goes on at `next` unless the value is hidden.
qsizetype LogLineMasker::onEntryMember(int kinds, const Value& value, qsizetype position,
                                       qsizetype next) {
    if ((kinds & HiddenKeyNames::entryName) != 0) {
        const bool named = value.kind == ValueKind::quoted || value.kind == ValueKind::bare;
        if (named && namesHiddenKey(value.content)) {
            m_nextValueHidden = !hideOwnEarlyValues(position);
            m_namedObject = ObjectScope{&m_values, value.quote, value.end};
        } else {
            // The values beside another name may be its own.
            if (m_namedObject && m_namedObject->holds(position)) {
                m_namedObject.reset();
            }
            if (!m_earlyValues.empty()) {
                m_earlyValues.back().claimed = true;
            }
        }
        return next;
    }
    // An empty value leaves the name waiting.
    if (value.kind == ValueKind::none) {
        return next;
    }
    if (m_namedObject) {
        const bool own = m_namedObject->holds(position);
        if (own || !m_namedObject->ended) {
            m_nextValueHidden = m_nextValueHidden && !own;
            return hideValue(value);
        }
        m_namedObject.reset();
    }
    if (m_nextValueHidden) {
        return hideValue(value);
    }
    if (!isLiteral(value.content)) {
        if (m_earlyValues.size() == kEarlyValuesKept) {
            m_earlyValues.erase(m_earlyValues.begin());
        }
        m_earlyValues.push_back(EarlyValue{value, ObjectScope{&m_values, value.quote, value.end}});
    }
    return next;
}

// Hides the values seen before a hidden name that are its own: the latest member of its object, and
// any whose text runs past it. Sure: the latest, ended before it, no name or open text between.
bool LogLineMasker::hideOwnEarlyValues(qsizetype position) {
    bool sure = false;
    for (bool latest = true; !m_earlyValues.empty(); latest = false) {
        EarlyValue& early = m_earlyValues.back();
        const bool own = early.scope.holds(position);
        if (!own && !early.scope.ended) {
            break;
        }
        if (own) {
            hideContent(early.value, true);
            sure = latest && !early.claimed && !early.scope.leftOpen && position >= early.value.end;
        }
        m_earlyValues.pop_back();
        if (own) {
            break;
        }
    }
    for (auto early = m_earlyValues.begin(); early != m_earlyValues.end();) {
        const bool holdsName = position < early->value.end;
        if (holdsName) {
            hideContent(early->value, true);
        }
        early = holdsName ? m_earlyValues.erase(early) : early + 1;
    }
    return sure;
}

// "<Name attributes…>text": the text is the element's value. Read back to the tag's "<".
qsizetype LogLineMasker::onElementStart(const LineCharacter& bracket) {
    qsizetype nameEnd = bracket.start;
    for (LineCharacter read; nameEnd > 0; nameEnd = read.start) {
        read = m_reader.before(nameEnd, 0);
        if (read.character == u'<' || read.character == u'>' ||
            (nameEnd == bracket.start && LogText::isWordCharacter(QChar(read.character)))) {
            break;
        }
    }
    // After attributes: the name after the "<", up to a blank.
    for (qsizetype after = nameEnd; nameEnd != bracket.start && after < bracket.start;) {
        const LineCharacter read = m_reader.at(after);
        nameEnd = LogText::isBlank(read.character) ? after : nameEnd;
        after = LogText::isWordCharacter(QChar(read.character)) ? read.end : bracket.start;
    }
    qsizetype nameStart = nameEnd;
    while (nameStart > 0 &&
           LogText::isWordCharacter(QChar(m_reader.before(nameStart, 0).character))) {
        nameStart = m_reader.before(nameStart, 0).start;
    }
    const int kinds = HiddenKeyNames::kindsOf(text(Span{nameStart, nameEnd}));
    if ((kinds & (HiddenKeyNames::kHidden | kEntryMember)) == 0 || nameStart == 0 ||
        m_reader.before(nameStart, 0).character != u'<') {
        return bracket.end;
    }
    const qsizetype end = m_values.elementTextEnd(bracket.end, bracket.depth());
    const Value value{ValueKind::quoted, Span{bracket.end, end}, end, LineCharacter{}};
    return (kinds & kEntryMember) != 0 ? onEntryMember(kinds, value, bracket.start, bracket.end)
                                       : hideValue(value);
}

// A pair whose first element, holding no separator, names a hidden key (`[["token", "…"]]`, a
// tuple's `[('token', '…')]`).
qsizetype LogLineMasker::onPair(const LineCharacter& bracket) {
    // Its elements each on a line of their own where they are long (JSON.stringify(…, null, 2),
    // util.inspect).
    const qsizetype nameStart = m_values.blanksFrom(bracket.end, 0, true);
    if (nameStart == m_text.size() || !LogText::isQuote(m_reader.at(nameStart).character)) {
        return bracket.end;
    }
    const Value name = m_values.quoted(m_reader.at(nameStart), true);
    const qsizetype comma = m_values.blanksFrom(name.end, name.quote.urlLevel, true);
    if (name.content.end == name.end || comma == m_text.size() ||
        m_reader.at(comma).character != u',' || !namesHiddenKey(name.content) ||
        m_values.nextSeparator(name.content.start) < name.content.end) {
        return bracket.end;
    }
    const qsizetype value = m_values.blanksFrom(m_reader.at(comma).end, name.quote.urlLevel, true);
    return hideValue(m_values.at(value, LineCharacter{}, QChar(u','), name.quote.urlLevel));
}

// Whether an entry's name is a hidden name, or ends as one; read once for texts that end alike.
bool LogLineMasker::namesHiddenKey(Span content) {
    if (content.end != m_entryName.end || content.start < m_entryName.floor ||
        content.start > m_entryName.start) {
        const Name name = nameBefore(content.end, content.start, 0, false);
        m_entryName = EntryName{content.start, name.start, content.end, name.kinds};
    }
    const HiddenKeyNames::NameKinds& kinds = m_entryName.kinds;
    return ((content.start == m_entryName.start ? kinds.whole : kinds.ending) &
            HiddenKeyNames::kHidden) != 0;
}

// The scan goes on inside the value: a key in it is read back no further than its start.
qsizetype LogLineMasker::hideValue(const Value& value) {
    if (value.kind == ValueKind::none) {
        return value.end;
    }
    m_hiddenTo = std::max(m_hiddenTo, hideContent(value, false));
    // One inside the latest (an entry's value inside a hidden text) leaves that one whole.
    if (value.kind != ValueKind::structure) {
        m_hiddenValue =
            value.content.start < m_hiddenValue.end
                ? Span{m_hiddenValue.start, std::max(m_hiddenValue.end, value.content.end)}
                : value.content;
    }
    m_floor = value.content.start;
    return value.content.start;
}

// A text or word, a structure's texts and words unless one hidden before holds it; its end. A
// member of a structure hidden already costs nothing more.
qsizetype LogLineMasker::hideContent(const Value& value, bool early) {
    EditRun& run = early ? m_earlyEdits : m_edits;
    if (value.kind == ValueKind::structure) {
        qsizetype& hiddenTo = early ? m_earlyHiddenTo : m_structuresHiddenTo;
        if (value.content.start >= hiddenTo) {
            hiddenTo = hideStructure(value.content.start, value.bound, value.quote,
                                     early ? run : m_structureEdits);
        }
        return hiddenTo;
    }
    const bool bare = value.kind == ValueKind::bare;
    if (bare ? !isLiteral(value.content)
             : value.content.size() > 0 && text(value.content) != LogText::kMask) {
        hide(value.content, bare ? value.quote : LineCharacter{}, run);
    }
    return value.end;
}

// An object or array of a hidden key: texts and words hidden, keys and flags kept; where it ends,
// before `bound` at the latest.
qsizetype LogLineMasker::hideStructure(qsizetype start, qsizetype bound, const LineCharacter& quote,
                                       EditRun& run) {
    using Piece = LineValues::Piece;
    const qsizetype end = std::min(m_values.structureEnd(start, bound), bound);
    for (qsizetype p = start; p < end;) {
        const Piece piece = m_values.pieceAt(p);
        p = std::min(piece.end, end);
        const Span span{piece.span.start, std::min(piece.span.end, end)};
        // A key's name holds no line break.
        const bool key =
            LogText::isKeySeparatorAt(m_text, p) &&
            (piece.kind != Piece::Kind::text || m_values.lineEnd(span.start) >= span.end);
        if (piece.kind == Piece::Kind::text && !key && span.size() > 0 &&
            text(span) != LogText::kMask) {
            hide(span, LineCharacter{}, run);
        } else if (piece.kind == Piece::Kind::word && !key && !isLiteral(span)) {
            hide(span, quote, run);
        }
    }
    return end;
}

// The kinds of a form's nested name that ends at `end` (`user[password]`, as qs and jQuery write an
// object's member): the name in its last brackets, or the one before them where they hold an index
// or nothing (`password[0]`, `token[]`). Brackets written with URL escapes too.
int LogLineMasker::nestedFormNameKinds(qsizetype end, int form) const {
    if (end <= m_floor || m_reader.before(end, m_floor, form).character != u']') {
        return 0;
    }
    const qsizetype close = m_reader.before(end, m_floor, form).start;
    qsizetype innerStart = 0;
    const int inner = HiddenKeyNames::readBack(m_reader, close, m_floor, innerStart).whole;
    if (innerStart == m_floor || m_reader.before(innerStart, m_floor, form).character != u'[') {
        return 0;
    }
    const bool index = std::ranges::all_of(text(Span{innerStart, close}), LogText::isDigit);
    if (!index) {
        return inner & HiddenKeyNames::kHidden;
    }
    const qsizetype open = m_reader.before(innerStart, m_floor, form).start;
    qsizetype outerStart = 0;
    return open > m_floor ? HiddenKeyNames::readBack(m_reader, open, m_floor, outerStart).whole &
                                HiddenKeyNames::kHidden
                          : 0;
}

// Inside the latest text or word hidden, or inside a text of a structure hidden already. Asked in
// the line's order: the structures' edits are passed once.
bool LogLineMasker::isInsideHiddenText(qsizetype position) {
    if (position >= m_hiddenValue.start && position < m_hiddenValue.end) {
        return true;
    }
    const auto& edits = m_structureEdits.edits;
    if (position >= m_structuresHiddenTo || !m_structureEdits.inOrder) {
        return false;
    }
    while (m_structureEditsPassed < edits.size() &&
           edits[m_structureEditsPassed].span.end <= position) {
        ++m_structureEditsPassed;
    }
    return m_structureEditsPassed < edits.size() &&
           edits[m_structureEditsPassed].span.start <= position;
}

// Words that say nothing secret: flags, nulls, and what is masked already.
bool LogLineMasker::isLiteral(Span span) const {
    const QStringView word = text(span);
    return word == u"true" || word == u"false" || word == u"null" || word == u"nil" ||
           word == u"undefined" || word == LogText::kMask;
}

void LogLineMasker::hide(Span span, const LineCharacter& quote, EditRun& run) {
    run.add(Edit{span, quote.character == 0 ? Span{} : Span{quote.start, quote.end}});
}
