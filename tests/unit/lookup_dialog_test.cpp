/* The dialog procedure's answers and the command dispatch: the procedure
 * hands WM_INITDIALOG and WM_COMMAND on and leaves everything else alone, and
 * OnCommand acts on the control id alone. */
#include "fixture.h"

#include <tuple>

#include "lookup_dialog.h"

namespace {

const wchar_t kAliceSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

class DialogProcedure : public ProgramTest {};

TEST_F(DialogProcedure, InitDialogAnswersTrueAndTouchesNothing)
{
    const struct {
        WPARAM focus;
        LPARAM initParam;
    } cases[] = {{0, 0}, {(WPARAM)sim::Control(sim::kInputId), 0}, {(WPARAM)sim::Control(sim::kSidButtonId), 42}};
    for (const auto &c : cases) {
        EXPECT_EQ(LookupDlgProc(sim::Dialog(), WM_INITDIALOG, c.focus, c.initParam), TRUE);
        EXPECT_EQ(OnInitDialog(sim::Dialog(), (HWND)c.focus, c.initParam), TRUE);
    }
    EXPECT_TRUE(sim::Log().empty()) << LogText();
    EXPECT_EQ(sim::Text(sim::kInputId), L"");
    EXPECT_EQ(sim::Text(sim::kResultId), L"");
}

TEST_F(DialogProcedure, OtherMessagesAnswerFalseAndMakeNoCall)
{
    const UINT messages[] = {WM_NULL, WM_DESTROY, WM_CLOSE, WM_NOTIFY, WM_TIMER, WM_USER, 0x0112 /* WM_SYSCOMMAND */,
                             WM_INITDIALOG - 1, WM_COMMAND + 0x10000, 0xFFFFFFFF};
    for (UINT message : messages) {
        EXPECT_EQ(LookupDlgProc(sim::Dialog(), message, sim::CommandWParam(IDCANCEL, BN_CLICKED), 0), FALSE)
            << "message 0x" << std::hex << message;
    }
    EXPECT_TRUE(sim::Log().empty()) << LogText();
}

/* wParam and lParam of WM_COMMAND are unpacked into id, notification code and
 * control window; only the low word of wParam is the id. */
TEST_F(DialogProcedure, CommandAnswersFalseAndDispatchesTheLowWord)
{
    sim::AddAccount({L"alice", L"HOME", kAliceSid});
    sim::SetText(sim::kInputId, L"alice");

    EXPECT_EQ(LookupDlgProc(sim::Dialog(), WM_COMMAND, sim::CommandWParam(IDOK, BN_CLICKED), 0), FALSE);
    EXPECT_TRUE(sim::Log().empty()) << LogText();

    EXPECT_EQ(LookupDlgProc(sim::Dialog(), WM_COMMAND, sim::CommandWParam(sim::kSidButtonId, 0xFFFF),
                            (LPARAM)sim::Control(sim::kInputId)),
              FALSE);
    EXPECT_EQ(sim::Text(sim::kResultId), kAliceSid);

    WPARAM wide = sim::CommandWParam(IDCANCEL, EN_CHANGE);
    if (sizeof(WPARAM) > 4)
        wide |= (WPARAM)0x12345678 << (4 * sizeof(WPARAM));
    EXPECT_EQ(LookupDlgProc(sim::Dialog(), WM_COMMAND, wide, 0), FALSE);
    std::vector<sim::Call> ends = sim::Calls(sim::Op::EndDialog);
    ASSERT_EQ(ends.size(), 1u) << LogText();
    EXPECT_EQ(ends[0].window, sim::Dialog());
    EXPECT_EQ(ends[0].code, 0u);
}

enum class ControlWindow { None, Own, Input, Bogus };

HWND WindowOf(ControlWindow kind, int id)
{
    static HWND__ bogus;
    switch (kind) {
    case ControlWindow::None: return NULL;
    case ControlWindow::Own: return sim::Control(id);
    case ControlWindow::Input: return sim::Control(sim::kInputId);
    case ControlWindow::Bogus: return &bogus;
    }
    return NULL;
}

using DispatchCase = std::tuple<int, UINT, ControlWindow>;

class Dispatch : public ProgramTest, public ::testing::WithParamInterface<DispatchCase> {
protected:
    void Run(const std::wstring &input)
    {
        sim::AddAccount({L"alice", L"HOME", kAliceSid});
        sim::SetText(sim::kInputId, input);
        sim::SetText(sim::kResultId, L"earlier");
        auto [id, notifyCode, control] = GetParam();
        OnCommand(sim::Dialog(), id, WindowOf(control, id), notifyCode);
    }
};

class CancelDispatch : public Dispatch {};
TEST_P(CancelDispatch, EndsTheDialogWithZeroAndNothingElse)
{
    Run(L"alice");
    ASSERT_EQ(sim::LoggedOps(), std::vector<sim::Op>{sim::Op::EndDialog}) << LogText();
    EXPECT_EQ(sim::Log()[0].window, sim::Dialog());
    EXPECT_EQ(sim::Log()[0].code, 0u);
    EXPECT_EQ(sim::Text(sim::kResultId), L"earlier");
}

class SidDispatch : public Dispatch {};
TEST_P(SidDispatch, TranslatesTheNameToItsSid)
{
    Run(L"alice");
    EXPECT_EQ(sim::Text(sim::kResultId), kAliceSid) << LogText();
    ASSERT_EQ(sim::CallCount(sim::Op::GetWindowTextW), 1);
    EXPECT_EQ(sim::Calls(sim::Op::GetWindowTextW)[0].capacity[0], 512u);
}

class NameDispatch : public Dispatch {};
TEST_P(NameDispatch, TranslatesTheSidToItsName)
{
    Run(kAliceSid);
    EXPECT_EQ(sim::Text(sim::kResultId), L"HOME\\alice") << LogText();
    ASSERT_EQ(sim::CallCount(sim::Op::GetWindowTextW), 1);
    EXPECT_EQ(sim::Calls(sim::Op::GetWindowTextW)[0].capacity[0], 256u);
}

class IgnoredDispatch : public Dispatch {};
TEST_P(IgnoredDispatch, DoesNothingAtAll)
{
    Run(L"alice");
    EXPECT_TRUE(sim::Log().empty()) << LogText();
    EXPECT_EQ(sim::Text(sim::kResultId), L"earlier");
    EXPECT_TRUE(sim::Boxes().empty());
}

const auto kNotifyCodes = ::testing::Values(UINT(BN_CLICKED), UINT(EN_CHANGE), UINT(1), UINT(0xFFFF));
const auto kControlWindows =
    ::testing::Values(ControlWindow::None, ControlWindow::Own, ControlWindow::Input, ControlWindow::Bogus);

INSTANTIATE_TEST_SUITE_P(Cancel, CancelDispatch, ::testing::Combine(::testing::Values(IDCANCEL), kNotifyCodes, kControlWindows));
INSTANTIATE_TEST_SUITE_P(Sid, SidDispatch, ::testing::Combine(::testing::Values(1010), kNotifyCodes, kControlWindows));
INSTANTIATE_TEST_SUITE_P(Name, NameDispatch, ::testing::Combine(::testing::Values(1009), kNotifyCodes, kControlWindows));
INSTANTIATE_TEST_SUITE_P(Other, IgnoredDispatch,
                         ::testing::Combine(::testing::Values(0, IDOK, 3, 1000, 1008, 1011, 0xFFFF, 0x10000 + IDCANCEL, -1),
                                            kNotifyCodes, kControlWindows));

} // namespace
