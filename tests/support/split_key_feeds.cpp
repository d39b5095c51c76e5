// Decoding one input whole and in pieces, and comparing the two.
#include "support/split_key_feeds.h"

#include <algorithm>

namespace talvorin::testing {

DecodedInput DecodeInPieces(const KeyDecoder& prototype, std::string_view input, std::span<const size_t> pieces)
{
    // Works on a copy, so whatever state the prototype is in stays untouched and several decodings
    // can start from the same point.
    KeyDecoder decoder = prototype;
    DecodedInput decoded;
    size_t at = 0;
    for (const size_t piece : pieces) {
        // Never takes more than is left. With 5 bytes and pieces 2 and 9 the loop feeds 2 and then
        // 3; further pieces feed nothing, and the last feed below is empty too.
        const size_t take = std::min(piece, input.size() - at);
        FeedKeyBytes(decoder, input.substr(at, take), decoded.keys);
        at += take;
    }
    FeedKeyBytes(decoder, input.substr(at), decoded.keys);
    // Ends the input: bytes held back as a possible start of a longer sequence are settled here,
    // so the pending flag is read only afterwards.
    FlushKeyBytes(decoder, decoded.keys);
    decoded.replies = decoder.replies;
    decoded.open_queries = decoder.open_queries;
    decoded.pending = KeyBytesPending(decoder);
    return decoded;
}

bool SplitFeedGivesTheSameKeys(const KeyDecoder& prototype, std::string_view input, std::span<const size_t> pieces,
                               std::string* difference)
{
    // No pieces means the loop is skipped and the whole input goes in as one feed, which is the
    // reading the split one is measured against.
    const DecodedInput whole = DecodeInPieces(prototype, input, {});
    const DecodedInput split = DecodeInPieces(prototype, input, pieces);
    std::string cut;
    for (const size_t piece : pieces) cut += (cut.empty() ? "" : ",") + std::to_string(piece);
    const auto differ = [&](const char* what) {
        if (difference != nullptr) *difference = std::string(what) + " differ when cut into pieces of " + cut;
        return false;
    };
    if (split.keys != whole.keys) return differ("the keys");
    if (split.replies != whole.replies) return differ("the answers");
    // Checked on both sides, since two decoders that each hold bytes back would otherwise pass as
    // equal.
    if (split.pending || whole.pending) return differ("the bytes held after the flush");
    return true;
}

}  // namespace talvorin::testing
