/* WinMain: one DialogBoxParamW call, made the same whatever the command line
 * and the show flag, and 0 returned whether or not the dialog could be made. */
#include "fixture.h"

#include "lookup_dialog.h"

namespace {

struct EntryCase {
    const char *commandLine;
    int showCommand;
    bool dialogCreated;
};

void PrintTo(const EntryCase &c, std::ostream *out)
{
    *out << '"' << c.commandLine << "\", show " << c.showCommand << (c.dialogCreated ? "" : ", no dialog");
}

class Entry : public ProgramTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entry, ShowsTheLookupDialogOnceAndReturnsZero)
{
    const EntryCase &c = GetParam();
    if (c.dialogCreated)
        sim::Script({sim::PressEscape()});
    else
        sim::FailNext(sim::Op::DialogBoxParamW, ERROR_RESOURCE_DATA_NOT_FOUND);
    std::string commandLine = c.commandLine;

    EXPECT_EQ(WinMain(sim::Instance(), NULL, commandLine.data(), c.showCommand), 0);

    const sim::DialogRun &run = sim::LastDialog();
    EXPECT_EQ(sim::CallCount(sim::Op::DialogBoxParamW), 1);
    EXPECT_EQ(run.instance, sim::Instance());
    EXPECT_EQ((ULONG_PTR)run.templateName, 100u) << "the template as the integer resource 100";
    EXPECT_EQ(run.owner, nullptr);
    EXPECT_EQ(run.procedure, &LookupDlgProc);
    EXPECT_EQ(run.initParam, 0);
    EXPECT_EQ(run.created, c.dialogCreated);
    if (c.dialogCreated) {
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.result, 0);
    } else {
        EXPECT_EQ(sim::LoggedOps(), std::vector<sim::Op>{sim::Op::DialogBoxParamW}) << LogText();
    }
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(commandLine, c.commandLine) << "the command line was written to";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLinesAndShowFlags, Entry,
    ::testing::Values(EntryCase{"", 1, true}, EntryCase{"", 1, false},
                      EntryCase{"-x /y \"quoted argument\"", 0, true},
                      EntryCase{"C:\\Users\\alice\\file.txt", 10, false},
                      EntryCase{"S-1-5-18 alice", 3, true}, EntryCase{"\xe3\x81\x82", 7, true},
                      EntryCase{"--help", -1, false}));

} // namespace
