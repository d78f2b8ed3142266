/* WinMain, as a table: the command line and the show flag, which it ignores,
 * and whether the dialog can be made, against its exit code and the dialog. */
#include "fixture.h"

#include "lookup_dialog.h"

namespace {

struct Row {
    RowSite site;
    const char *what;
    const char *commandLine;
    int showCommand;
    bool dialogCreated;
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.what;
}

const Row kRows[] = {
    {ROW_SITE, "no arguments", "", 1, true},
    {ROW_SITE, "switches and a quoted argument, hidden", "-x /y \"quoted argument\"", 0, true},
    {ROW_SITE, "a SID and a name, minimized", "S-1-5-18 alice", 3, true},
    {ROW_SITE, "no dialog", "", 1, false},
    {ROW_SITE, "a path and no dialog", "C:\\Users\\alice\\file.txt", 10, false},
};

class Entry : public ProgramTest, public ::testing::WithParamInterface<Row> {};

TEST_P(Entry, ShowsTheLookupDialogAndReturnsZero)
{
    const Row &row = GetParam();
    TRACE_ROW(row.site, row.what);
    if (row.dialogCreated)
        sim::Script({sim::PressEscape()});
    else
        sim::FailNext(sim::Op::DialogBoxParamW, ERROR_RESOURCE_DATA_NOT_FOUND);
    std::string commandLine = row.commandLine;

    EXPECT_EQ(WinMain(sim::Instance(), NULL, commandLine.data(), row.showCommand), 0);

    EXPECT_EQ(sim::LastDialog().created, row.dialogCreated) << LogText();
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(commandLine, row.commandLine) << "the command line was written to";
}

INSTANTIATE_TEST_SUITE_P(Rows, Entry, ::testing::ValuesIn(kRows), RowName());

}  // namespace
