/* The dialog procedure and its dispatch, as a table: a message and its
 * parameters against the procedure's answer and what the dialog does. Only
 * the message and the control id count: the rows vary the notification
 * code, the control window and the bits above the id without effect. */
#include "fixture.h"

#include "lookup_dialog.h"

namespace {

/* An account whose name is its own SID string, so that either translation
 * can run on the one input, and the result shows which one did. */
const wchar_t kInput[] = L"S-1-5-21-7";
const sim::Account kAccount{kInput, L"HOME", kInput};

enum class Action { None, Ended, SidShown, NameShown };

/* lParam: the window of a control, as the dialog manager sends it, or none. */
enum class From { Nothing, Input, NameButton, SidButton };

struct Row {
    RowSite site;
    const char *what;
    UINT message;
    WPARAM wParam;
    From lParam;
    INT_PTR answer;
    Action action;
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.what;
}

LPARAM Window(From from)
{
    switch (from) {
    case From::Nothing:
        return 0;
    case From::Input:
        return (LPARAM)sim::Control(IDC_INPUT);
    case From::NameButton:
        return (LPARAM)sim::Control(IDC_NAME);
    case From::SidButton:
        return (LPARAM)sim::Control(IDC_SID);
    }
    return 0;
}

/* Bits above the command's id and notification code, where WPARAM has them. */
const WPARAM kHighBits = (WPARAM)0x12345678 << (4 * sizeof(WPARAM));

const Row kRows[] = {
    {ROW_SITE, "WM_INITDIALOG", WM_INITDIALOG, (WPARAM)0, From::Input, TRUE, Action::None},
    {ROW_SITE, "the SID button", WM_COMMAND, sim::CommandWParam(IDC_SID, BN_CLICKED), From::SidButton, FALSE,
     Action::SidShown},
    {ROW_SITE, "IDC_SID from another window", WM_COMMAND, sim::CommandWParam(IDC_SID, EN_CHANGE), From::Input, FALSE,
     Action::SidShown},
    {ROW_SITE, "the Name button", WM_COMMAND, sim::CommandWParam(IDC_NAME, BN_CLICKED), From::NameButton, FALSE,
     Action::NameShown},
    {ROW_SITE, "IDC_NAME with bits above it", WM_COMMAND, sim::CommandWParam(IDC_NAME, 0xFFFF) | kHighBits,
     From::Nothing, FALSE, Action::NameShown},
    {ROW_SITE, "Escape", WM_COMMAND, sim::CommandWParam(IDCANCEL, BN_CLICKED), From::Nothing, FALSE, Action::Ended},
    {ROW_SITE, "IDCANCEL from a button, with a notification", WM_COMMAND, sim::CommandWParam(IDCANCEL, 1),
     From::SidButton, FALSE, Action::Ended},
    {ROW_SITE, "Enter", WM_COMMAND, sim::CommandWParam(IDOK, BN_CLICKED), From::Nothing, FALSE, Action::None},
    {ROW_SITE, "the input field's notification", WM_COMMAND, sim::CommandWParam(IDC_INPUT, EN_CHANGE), From::Input,
     FALSE, Action::None},
    {ROW_SITE, "the result field's notification", WM_COMMAND, sim::CommandWParam(IDC_RESULT, EN_CHANGE), From::Nothing,
     FALSE, Action::None},
    /* Left to the dialog manager, which turns it into IDCANCEL. */
    {ROW_SITE, "WM_CLOSE", WM_CLOSE, 0, From::Nothing, FALSE, Action::None},
    {ROW_SITE, "another message with a command's parameters", WM_NOTIFY, sim::CommandWParam(IDC_SID, BN_CLICKED),
     From::SidButton, FALSE, Action::None},
};

class DialogProcedure : public ProgramTest, public ::testing::WithParamInterface<Row> {};

TEST_P(DialogProcedure, AnswersAndActsOnTheMessageAndTheIdAlone)
{
    const Row &row = GetParam();
    TRACE_ROW(row.site, row.what);
    sim::AddAccount(kAccount);
    sim::SetText(IDC_INPUT, kInput);
    sim::SetText(IDC_RESULT, kEarlierResult);

    EXPECT_EQ(LookupDlgProc(sim::Dialog(), row.message, row.wParam, Window(row.lParam)), row.answer);

    const std::wstring shown[] = {kEarlierResult, kEarlierResult, kInput, std::wstring(L"HOME\\") + kInput};
    ExpectOutcome(kInput, {shown[int(row.action)]});
    EXPECT_EQ(sim::LastDialog().ended, row.action == Action::Ended);
    EXPECT_EQ(sim::LastDialog().result, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, DialogProcedure, ::testing::ValuesIn(kRows), RowName());

}  // namespace
