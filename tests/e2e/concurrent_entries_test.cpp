// Several counters taking entries into the same log at the same moment: each
// program in a terminal of its own, all in one folder, the last Enter of every
// entry sent to all of them together. No record may be lost, cut or doubled.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/intake_session.h"
#include "support/log_lines.h"

namespace talvorin::testing {
namespace {

constexpr int kCounters = 8;
constexpr int kRounds = 2;

// Long records, over 500 bytes: two appends that met half-way would show it.
Answers AnswersOf(int counter, int round)
{
    const std::string tag = std::to_string(counter) + "-" + std::to_string(round);
    return {"12-15-9" + std::to_string(round), "Customer " + tag + " " + std::string(240, static_cast<char>('a' + counter)),
            "Item " + tag + " " + std::string(240, static_cast<char>('A' + counter)), tag + "00"};
}

TEST(ConcurrentEntries, AppendsMeetingAtOnceLoseNoRecord)
{
    IntakeFolder folder;
    std::vector<std::unique_ptr<IntakeSession>> counters;
    for (int i = 0; i < kCounters; ++i) {
        counters.push_back(std::make_unique<IntakeSession>(folder));
        ASSERT_TRUE(counters.back()->Start());
    }
    for (auto& counter : counters) ASSERT_TRUE(counter->PassTitle());

    std::vector<std::string> want;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Everything but the last Enter, counter by counter.
        for (int i = 0; i < kCounters; ++i) {
            IntakeSession& counter = *counters[static_cast<size_t>(i)];
            const Answers answers = AnswersOf(i, round);
            for (size_t q = 0; q < 3; ++q) ASSERT_TRUE(counter.AnswerQuestion(kFormQuestions[q], answers[q]));
            ASSERT_TRUE(counter.WaitForQuestion(kAmountQuestion));
            counter.pty.Send(answers[3]);
            ASSERT_TRUE(counter.pty.WaitForText(kAmountQuestion.row, kAmountQuestion.AnswerColumn(), answers[3]));
            want.push_back(IntakeRecord(answers));
        }
        // Then the Enter to all of them together.
        for (auto& counter : counters) counter->pty.Send("\r");
        for (auto& counter : counters) ASSERT_TRUE(counter->WaitForConfirmation());

        const std::string log = folder.Log();
        std::vector<std::string> got = testing::LogLinesOf(log);
        std::vector<std::string> expected = want;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << "the log:\n" << Printable(log);

        for (auto& counter : counters) {
            ASSERT_TRUE(counter->PassConfirmation(round + 1 < kRounds ? "y" : "x"));
            counter->Answer("");
        }
        if (round + 1 < kRounds) {
            for (auto& counter : counters) ASSERT_TRUE(counter->WaitForQuestion(kDateQuestion));
        }
    }
    for (auto& counter : counters) {
        ASSERT_TRUE(counter->AnswerQuestion(kPrintQuestion, "N"));
        EXPECT_EQ(counter->pty.WaitForExit(), ExitStatus::Code(0));
    }
}

}  // namespace
}  // namespace talvorin::testing
