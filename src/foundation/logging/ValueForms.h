#pragma once

#include "foundation/logging/LineReader.h"

#include <QStringView>

#include <optional>

// How writers set a value down besides a plain text, object or array: a text in pieces
// (util.inspect's `'…\n' +` at a line's end, pprint's pieces one under another), and a type's name
// before its contents (util.inspect's `Token { … }`, `Set(2) { … }`; Python's `bytearray(b'…')`,
// `Token(raw='…')`, a tuple).
namespace ValueForms {

// The opening quote of the piece that goes on with a text closing at `closing`, before `bound`:
// after a "+" or a line break, a quote escaped as the closing one; none where the text ends there.
std::optional<LineCharacter> nextPiece(const LineReader& reader, const LineCharacter& closing,
                                       qsizetype bound);

// Where the contents of a value written as its type's name and its contents begin at `start`: the
// bracket after the name and a count (`Set(2) {`), or a call's "(" (a tuple's has no name); none
// for any other value.
std::optional<qsizetype> typedContents(QStringView text, qsizetype start);

}  // namespace ValueForms
