// The program inside a real tmux, shown on the test terminal outside it: the
// screen is drawn there with clears and scrolls in the current background,
// which tmux honours though its terminfo entries do not say so; every cell of
// the form must still show its character and its colours.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/intake_session.h"
#include "support/process_run.h"

namespace talvorin::testing {
namespace {

class InsideTmux : public IntakeTest {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed (make test installs it)";
        WriteFile(config_.File("tmux.conf"), "set -g default-terminal tmux-256color\nset -g status off\n");
    }
    void TearDown() override
    {
        RunProcess({"tmux", "-L", socket_, "kill-server"}, {"PATH=/usr/bin:/bin", "TMUX_TMPDIR=" + config_.path()});
    }

    // tmux, started in the test terminal, runs the program in one 80x25 pane.
    PtyOptions InTmux() const
    {
        return PtyOptions::Run({"tmux", "-L", socket_, "-f", config_.File("tmux.conf"), "new-session", "-x", "80",
                                "-y", "25", TALVORIN_BINARY})
            .In(folder.path())
            .Env("TMUX_TMPDIR", config_.path())
            .Unset("TMUX");
    }

    TempDir config_;
    std::string socket_ = "talvorin-test-" + std::to_string(getpid());
};

TEST_F(InsideTmux, TheFormAfterTheTitleShowsEveryCellOfItsImage)
{
    ASSERT_TRUE(Start(InTmux()));
    ASSERT_TRUE(PassTitle());
    const auto prompt = [](int row, int column) {
        return row == kDateQuestion.row && column >= kDateQuestion.column && column < kDateQuestion.AnswerColumn();
    };
    EXPECT_EQ(ScreenDifferences(pty(), ImageSourceCells("TALVORIN"), prompt), std::vector<std::string>{})
        << session.Screen();
}

}  // namespace
}  // namespace talvorin::testing
