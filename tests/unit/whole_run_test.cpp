/* Whole runs through WinMain, with the user's actions scripted: what the two
 * fields show after each message, as the user would see them. */
#include "fixture.h"

#include "lookup_dialog.h"

namespace {

// Differs from kAliceSid in the last number alone, 1002 against 1001, so a result that belongs to
// the other account shows in a comparison.
const wchar_t kBobSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1002";

class WholeRun : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base goes first: it resets the simulated platform, and the accounts are added to
        // that fresh state.
        ProgramTest::SetUp();
        sim::AddAccount(kAlice);
        sim::AddAccount({L"bob", L"HOME", kBobSid});
    }

    // WinMain returns once the dialog has ended, so a test sets its script before this call, with
    // an action in it that ends the dialog.
    static int Run()
    {
        // An array, not a literal, since WinMain takes a pointer to writable characters.
        char commandLine[] = "";
        return WinMain(sim::Instance(), NULL, commandLine, 1);
    }
};

// Goes through both lists by position and carries on after a mismatch, so one run reports each
// difference. A message's entry stands where its delivery began but holds the fields as they were
// once it was handled: a click comes before the EN_CHANGE that it causes, yet already shows the
// new result.
void ExpectDeliveries(const std::vector<sim::Delivery> &expected)
{
    const std::vector<sim::Delivery> &got = sim::Deliveries();
    // Up to the longer list: with 8 expected and 6 delivered, messages 6 and 7 are each reported
    // as missing. The two checks below keep either list from being read past its end.
    for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
        if (i >= got.size()) {
            ADD_FAILURE() << "message " << i << " expected, 0x" << std::hex << expected[i].message << " "
                          << expected[i].wParam << ", but none was delivered";
            continue;
        }
        if (i >= expected.size()) {
            ADD_FAILURE() << "message " << i << " not expected: 0x" << std::hex << got[i].message << " "
                          << got[i].wParam;
            continue;
        }
        EXPECT_EQ(got[i].message, expected[i].message) << "message " << i;
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << "message " << i;
        EXPECT_EQ(got[i].lParam, expected[i].lParam) << "message " << i;
        EXPECT_EQ(got[i].returned, expected[i].returned) << "message " << i;
        EXPECT_EQ(got[i].input, expected[i].input) << "input field after message " << i;
        EXPECT_EQ(got[i].result, expected[i].result) << "result field after message " << i;
    }
}

LPARAM Window(int id)
{
    return (LPARAM)sim::Control(id);
}

TEST_F(WholeRun, NameToSidThenSidToNameThenEscape)
{
    // The two translations use different accounts, so the second result cannot be the first one
    // left standing. Five actions make eight messages: WM_INITDIALOG, one for each typing, two for
    // each click and one for Escape.
    sim::Script({sim::Type(IDC_INPUT, L"alice"), sim::Click(IDC_SID), sim::Type(IDC_INPUT, kBobSid),
                 sim::Click(IDC_NAME), sim::PressEscape()});
    EXPECT_EQ(Run(), 0);

    /* A field whose text is set tells the dialog with EN_CHANGE under its own
     * id while the click is still being handled; the dispatch ignores it. */
    ExpectDeliveries({
        {WM_INITDIALOG, (WPARAM)sim::Control(IDC_INPUT), 0, TRUE, L"", L""},
        {WM_COMMAND, sim::CommandWParam(IDC_INPUT, EN_CHANGE), Window(IDC_INPUT), FALSE, L"alice", L""},
        {WM_COMMAND, sim::CommandWParam(IDC_SID, BN_CLICKED), Window(IDC_SID), FALSE, L"alice", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDC_RESULT, EN_CHANGE), Window(IDC_RESULT), FALSE, L"alice", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDC_INPUT, EN_CHANGE), Window(IDC_INPUT), FALSE, kBobSid, kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDC_NAME, BN_CLICKED), Window(IDC_NAME), FALSE, kBobSid, L"HOME\\bob"},
        {WM_COMMAND, sim::CommandWParam(IDC_RESULT, EN_CHANGE), Window(IDC_RESULT), FALSE, kBobSid, L"HOME\\bob"},
        {WM_COMMAND, sim::CommandWParam(IDCANCEL, BN_CLICKED), 0, FALSE, kBobSid, L"HOME\\bob"},
    });
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(sim::LiveBlocks(), 0u);
}

/* A failure leaves the dialog open with its fields as they were; Enter does
 * nothing; the close box ends the program with 0. */
TEST_F(WholeRun, FailureThenEnterThenCloseBox)
{
    // Typing into the result field delivers nothing and leaves its text alone, and the click after
    // the close finds no dialog to reach, so neither has an entry below.
    sim::Script({sim::Type(IDC_INPUT, L"alice"), sim::Click(IDC_SID), sim::Type(IDC_INPUT, L"nobody"),
                 sim::Click(IDC_SID), sim::Type(IDC_RESULT, L"typed over"), sim::PressEnter(), sim::CloseWindow(),
                 sim::Click(IDC_SID)});
    EXPECT_EQ(Run(), 0);

    // The second click has no EN_CHANGE from the result field after it, because a failed lookup
    // does not write there.
    ExpectDeliveries({
        {WM_INITDIALOG, (WPARAM)sim::Control(IDC_INPUT), 0, TRUE, L"", L""},
        {WM_COMMAND, sim::CommandWParam(IDC_INPUT, EN_CHANGE), Window(IDC_INPUT), FALSE, L"alice", L""},
        {WM_COMMAND, sim::CommandWParam(IDC_SID, BN_CLICKED), Window(IDC_SID), FALSE, L"alice", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDC_RESULT, EN_CHANGE), Window(IDC_RESULT), FALSE, L"alice", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDC_INPUT, EN_CHANGE), Window(IDC_INPUT), FALSE, L"nobody", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDC_SID, BN_CLICKED), Window(IDC_SID), FALSE, L"nobody", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDOK, BN_CLICKED), 0, FALSE, L"nobody", kAliceSid},
        {WM_CLOSE, 0, 0, FALSE, L"nobody", kAliceSid},
        {WM_COMMAND, sim::CommandWParam(IDCANCEL, BN_CLICKED), 0, FALSE, L"nobody", kAliceSid},
    });
    // Stops the test here when there is no box, since the next line reads the first one. Of the
    // two clicks only the one for "nobody" fails.
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, kNoneMappedText);
    EXPECT_EQ(sim::LiveBlocks(), 0u);
}

}  // namespace
