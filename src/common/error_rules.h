// Tables that turn a refusal of the system (the step that was refused and its
// errno) into one of the program's messages. Each subsystem that calls the
// system keeps one such table; all are read the same way: the first rule that
// fits wins, and the last rule fits everything.
#pragma once

#include <cstddef>

#include "common/failure.h"

namespace talvorin {

// In a rule: whatever the system's error code.
inline constexpr int kAnyError = -1;

// A rule that holds at every step (see Any).
struct AnyStepRule {
    int error;
    Message message;
};

template <typename Step>
struct ErrorRule {
    constexpr ErrorRule(Step only_step, int code, Message result)
        : step(only_step), any_step(false), error(code), message(result)
    {
    }
    constexpr ErrorRule(AnyStepRule rule) : step{}, any_step(true), error(rule.error), message(rule.message) {}

    constexpr bool Fits(Step refused, int code) const
    {
        return (any_step || step == refused) && (error == kAnyError || error == code);
    }

    Step step;
    bool any_step;
    int error;  // kAnyError: every code
    Message message;
};

// `error` refused at `step` gives `message`.
template <typename Step>
constexpr ErrorRule<Step> Only(Step step, int error, Message message)
{
    return {step, error, message};
}

// `error` gives `message` at every step.
constexpr AnyStepRule Any(int error, Message message) { return {error, message}; }

// Whether a table ends with a rule for every step and code, so that every
// refusal finds a message.
template <typename Step, size_t N>
constexpr bool EndsWithCatchAll(const ErrorRule<Step> (&rules)[N])
{
    return rules[N - 1].any_step && rules[N - 1].error == kAnyError;
}

// The message of the first rule of `rules` that fits.
template <typename Step, size_t N>
constexpr Message FirstFittingMessage(const ErrorRule<Step> (&rules)[N], Step step, int error)
{
    static_assert(N > 0, "an empty table gives no message");
    for (const ErrorRule<Step>& rule : rules)
        if (rule.Fits(step, error)) return rule.message;
    return rules[N - 1].message;
}

}  // namespace talvorin
