// The fatal report line, the place of a failing step and the message texts.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "flow/messages.h"
#include "flow/run_end.h"

namespace talvorin {
namespace {

// Checks that a failing step carries its message and place into one report line. CatchFailure runs
// a step that throws and hands back the RunFailure, so the tests can compare messages, segments
// and offsets of several steps.
RunFailure CatchFailure(void (*step)())
{
    try {
        step();
    } catch (const RunFailure& failure) {
        return failure;
    }
    // ADD_FAILURE records the error and goes on; FAIL() would need a function that returns void.
    ADD_FAILURE() << "the step did not fail";
    return {};
}

void FailHere() { FailRun(Message::DiskFull); }
void FailThere() { FailRun(Message::DiskFull); }

TEST(FailureReport, LineHasMessageModuleAndPlace)
{
    const RunFailure failure{Message::PathFileAccessError, FailurePlace{0x0ABC, 0x00F1}};
    EXPECT_EQ(FailureReportLine(failure), "Path/File access error in module TALVORIN at address 0ABC:00F1");
}

TEST(FailureReport, PlaceTellsStepsApartAndIsStable)
{
    // Both steps fail with the same message, so only the place can tell them apart.
    const RunFailure here = CatchFailure(FailHere);
    const RunFailure there = CatchFailure(FailThere);
    EXPECT_EQ(here.message, Message::DiskFull);
    EXPECT_NE(here.place.offset, there.place.offset);
    EXPECT_EQ(here.place.segment, there.place.segment);  // same source file
    EXPECT_EQ(CatchFailure(FailHere).place.offset, here.place.offset);
    EXPECT_TRUE(std::regex_match(FailureReportLine(here), std::regex(".* at address [0-9A-F]{4}:[0-9A-F]{4}")));
}

TEST(FailureReport, EveryMessageHasItsOwnText)
{
    std::set<std::string_view> texts;
    // The set keeps equal texts once, so two messages sharing a text would leave fewer than 16
    // entries.
    for (int m = 0; m <= static_cast<int>(Message::PathNotFound); ++m)
        texts.insert(MessageText(static_cast<Message>(m)));
    EXPECT_EQ(texts.size(), 16u);
    EXPECT_EQ(MessageText(Message::InputPastEndOfFile), "Input past end of file");
    EXPECT_EQ(MessageText(Message::DiskMediaError), "Disk-media error");
}

}  // namespace
}  // namespace talvorin
