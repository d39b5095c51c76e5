// The key decoder's one property that the tests and the fuzzer both check:
// however the input is cut into reads, the keys and the terminal's answers
// are the same as from one read.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace talvorin::testing {

// What a decoder made of `input`, once flushed.
struct DecodedInput {
    std::vector<Key> keys;
    std::vector<TerminalReply> replies;
    std::deque<OpenQuery> open_queries;  // the queries still open at the end
    bool pending = false;  // bytes still held after the flush (never, for a sound decoder)
};

// `input` fed to a copy of `prototype` in pieces of the lengths `pieces`
// gives (the rest in one last piece; empty pieces too), then flushed.
DecodedInput DecodeInPieces(const KeyDecoder& prototype, std::string_view input, std::span<const size_t> pieces);

// Whether `input` cut as `pieces` says decodes as it does in one piece; when
// not, `difference` says how.
bool SplitFeedGivesTheSameKeys(const KeyDecoder& prototype, std::string_view input, std::span<const size_t> pieces,
                               std::string* difference = nullptr);

}  // namespace talvorin::testing
