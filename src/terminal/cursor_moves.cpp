// Choosing the cheapest cursor move among those the terminal offers.
#include "terminal/cursor_moves.h"

namespace talvorin {

namespace {

// Single steps are repeated at most this often; further the counted moves win.
constexpr int kMostSteps = 8;

// Keeps `candidate` when it is possible and the shortest so far.
void KeepShorter(std::string& best, bool& have, const std::string& candidate, bool possible = true)
{
    if (!possible) return;
    if (!have || candidate.size() < best.size()) {
        best = candidate;
        have = true;
    }
}

std::string Repeated(const std::string& step, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += step;
    return out;
}

// A line feed moves down only where the line's output settings say so: it is
// never used as a step down.
bool IsLineFeed(const std::string& step) { return step.find('\n') != std::string::npos; }

// Along the row: from `from` to `to` (from != to), or false when the terminal has no way.
bool Horizontal(const TerminalCaps& caps, int from, int to, std::string_view rewrite, std::string& best)
{
    bool have = false;
    const int count = from > to ? from - to : to - from;
    const std::string& step = from > to ? caps.cub1 : caps.cuf1;
    const std::string& counted = from > to ? caps.cub : caps.cuf;
    KeepShorter(best, have, Repeated(step, count), !step.empty() && count <= kMostSteps);
    KeepShorter(best, have, FormatCap(caps.padding, counted, count), !counted.empty());
    KeepShorter(best, have, FormatCap(caps.padding, caps.hpa, to - 1), !caps.hpa.empty());
    KeepShorter(best, have, std::string(rewrite), to > from && !rewrite.empty());
    return have;
}

// Up or down the column: from `from` to `to` (from != to).
bool Vertical(const TerminalCaps& caps, int from, int to, std::string& best)
{
    bool have = false;
    const int count = from > to ? from - to : to - from;
    const std::string& step = from > to ? caps.cuu1 : caps.cud1;
    const std::string& counted = from > to ? caps.cuu : caps.cud;
    KeepShorter(best, have, Repeated(step, count), !step.empty() && !IsLineFeed(step) && count <= kMostSteps);
    KeepShorter(best, have, FormatCap(caps.padding, counted, count), !counted.empty());
    KeepShorter(best, have, FormatCap(caps.padding, caps.vpa, to - 1), !caps.vpa.empty());
    return have;
}

}  // namespace

std::string CheapestMove(const TerminalCaps& caps, int from_row, int from_column, int to_row, int to_column,
                         std::string_view rewrite)
{
    std::string best = FormatCap(caps.padding, caps.cup, to_row - 1, to_column - 1);
    if (from_row <= 0) return best;
    if (from_row == to_row && from_column == to_column) return {};
    const auto consider = [&best](const std::string& candidate) {
        if (candidate.size() < best.size()) best = candidate;
    };

    std::string vertical;
    if (from_row != to_row && !Vertical(caps, from_row, to_row, vertical)) return best;
    if (from_column == to_column) {
        consider(vertical);
        return best;
    }
    // What writes again the cells of the cursor's row is of no use on another row.
    const std::string_view same_row_rewrite = from_row == to_row ? rewrite : std::string_view();
    std::string horizontal;
    if (Horizontal(caps, from_column, to_column, same_row_rewrite, horizontal)) consider(vertical + horizontal);
    // Back to the first column, then along the row.
    if (!caps.cr.empty()) {
        std::string along;
        if (to_column == 1 || Horizontal(caps, 1, to_column, {}, along)) consider(vertical + caps.cr + along);
    }
    return best;
}

}  // namespace talvorin
