// memora-card as a person runs it: its state file drives the simulated reader; bad input is
// refused with a clear message and leaves the state as it was.

#include "CardTestSupport.h"

#include "card/SimCardBackend.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs the memora-card program through the shell and checks its exit status, its messages and what
// it leaves in the state file. One test also polls a CSimCardBackend on the same file, so a
// command given in one process is seen as a reading in another. Every test works in its own
// temporary base directory. The statuses checked are 0 for success, 1 for a refused id or a failed
// directory, and 2 for wrong usage.
struct ToolRun {
    int status = -1;
    std::string errors;
};

// Runs memora-card with --base base and the arguments; its messages are kept in base.
ToolRun RunTool(const std::string& base, const std::string& arguments, const std::string& errorsDir = {})
{
    // The shell creates this file before the tool starts, so its directory must exist. A test
    // whose base is not a directory has to name another place through errorsDir.
    const std::string errors = (errorsDir.empty() ? base : errorsDir) + "/stderr";
    const int status = std::system(
        (std::string(MEMORA_CARD_TOOL) + " --base " + base + " " + arguments + " >/dev/null 2>" + errors).c_str());
    // The value from system() is a wait status, so the exit code has to be taken out of it. A run
    // ended by a signal gives -1, which no test expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peers::ReadFile(errors)};
}

TEST(CardToolTest, DrivesTheSimulatedReader)
{
    CScopedTempDir base;
    // The reader is built and opened before var/ exists. The first put has to create the
    // directory, and the open backend must then pick up the file.
    CountingReader card(std::make_unique<CSimCardBackend>(SimCardStateFile(base.Path() + "/var")));
    ASSERT_TRUE(card.reader.OpenCardLibrary());

    ASSERT_EQ(RunTool(base.Path(), "put 012e45000000000a").status, 0);
    struct stat var {};
    ASSERT_EQ(stat((base.Path() + "/var").c_str(), &var), 0);
    EXPECT_EQ(var.st_mode & 0777, 0700u) << "var/ is created private";
    EXPECT_EQ(card.reader.PollCard(), "012E45000000000A");

    ASSERT_EQ(RunTool(base.Path(), "remove").status, 0);
    EXPECT_EQ(card.reader.PollCard(), "no");
    ASSERT_EQ(RunTool(base.Path(), "fail").status, 0);
    EXPECT_EQ(card.reader.PollCard(), "err");
    ASSERT_EQ(RunTool(base.Path(), "put FFFFFFFFFFFFFFFF").status, 0);
    EXPECT_EQ(card.reader.PollCard(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(card.beeps, 2);
}

TEST(CardToolTest, RefusesWhatIsNoIdmAndKeepsTheState)
{
    CScopedTempDir base;
    ASSERT_EQ(RunTool(base.Path(), "put 0123456789ABCDEF").status, 0);
    const std::string stateFile = SimCardStateFile(base.Path() + "/var");
    const std::string before = peers::ReadFile(stateFile);
    // In turn: 15 digits, 17 digits, a letter beyond F, 16 characters with a space among them, and
    // an empty argument. The inner quotes are for the shell, which hands the last two over as one
    // argument each.
    for (const char* idm : {"0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG", "'0123 456789ABCDE'", "''"}) {
        const ToolRun run = RunTool(base.Path(), std::string("put ") + idm);
        EXPECT_EQ(run.status, 1) << idm;
        EXPECT_NE(run.errors.find("16 hexadecimal digits"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(peers::ReadFile(stateFile), before);
}

TEST(CardToolTest, UsageErrorsExitWithTwo)
{
    CScopedTempDir base;
    for (const char* arguments : {"", "put", "insert 0123456789ABCDEF", "remove now", "put 0123456789ABCDEF extra"}) {
        const ToolRun run = RunTool(base.Path(), arguments);
        EXPECT_EQ(run.status, 2) << "'" << arguments << "'";
        EXPECT_NE(run.errors.find("usage: memora-card"), std::string::npos);
    }
}

TEST(CardToolTest, FailsWhenTheBaseCannotHoldVar)
{
    CScopedTempDir base;
    ASSERT_TRUE(peers::WriteFile(base.Path() + "/file", "not a directory"));
    // The base is a plain file, so var/ cannot be made below it. Messages go to the temporary
    // directory instead.
    const ToolRun run = RunTool(base.Path() + "/file", "remove", base.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("cannot create"), std::string::npos) << run.errors;
}

}  // namespace
