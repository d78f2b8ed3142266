/* Account name to SID: what is read, what is passed to the account services,
 * what the result field shows, and what every failure leaves behind. */
#include "fixture.h"

#include "translate.h"

namespace {

const wchar_t kAliceSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kEarlierResult = L"an earlier, longer result that must not leave a tail";

class NameToSid : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        sim::AddAccount({L"alice", L"HOME", kAliceSid, SidTypeUser});
        sim::SetText(sim::kResultId, kEarlierResult);
    }

    static void Translate(const std::wstring &input)
    {
        sim::SetText(sim::kInputId, input);
        TranslateNameToSid(sim::Dialog());
    }
};

struct SuccessCase {
    sim::Account account;
    const wchar_t *input;
    const wchar_t *shown;
};

void PrintTo(const SuccessCase &c, std::ostream *out)
{
    *out << testing::PrintToString(c.input);
}

class NameToSidSuccess : public NameToSid, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(NameToSidSuccess, ShowsTheSidStringAloneAndReleasesItOnce)
{
    const SuccessCase &c = GetParam();
    sim::AddAccount(c.account);
    Translate(c.input);

    EXPECT_EQ(sim::Text(sim::kResultId), c.shown) << LogText();
    EXPECT_EQ(sim::Text(sim::kInputId), c.input);
    EXPECT_TRUE(sim::Boxes().empty());

    std::vector<sim::Call> conversions = sim::Calls(sim::Op::ConvertSidToStringSidW);
    std::vector<sim::Call> frees = sim::Calls(sim::Op::LocalFree);
    ASSERT_EQ(conversions.size(), 1u) << LogText();
    ASSERT_EQ(frees.size(), 1u) << LogText();
    EXPECT_EQ(frees[0].block, conversions[0].block) << "the SID string is what is released";
    EXPECT_EQ(conversions[0].sid, sim::Calls(sim::Op::LookupAccountNameW)[0].sid)
        << "the SID converted is the one the lookup wrote";
    EXPECT_EQ(OpsFrom(IndexOf(sim::Op::ConvertSidToStringSidW)),
              (std::vector<sim::Op>{sim::Op::ConvertSidToStringSidW, sim::Op::GetDlgItem, sim::Op::SetWindowTextW,
                                    sim::Op::LocalFree}))
        << LogText();
    EXPECT_EQ(sim::Calls(sim::Op::GetDlgItem).back().controlId, 1008);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, NameToSidSuccess,
    ::testing::Values(
        SuccessCase{{L"bob", L"HOME", L"S-1-5-21-1004336348-1177238915-682003330-1002"}, L"bob",
                    L"S-1-5-21-1004336348-1177238915-682003330-1002"},
        SuccessCase{{L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup}, L"NT AUTHORITY\\SYSTEM",
                    L"S-1-5-18"},
        SuccessCase{{L"Everyone", L"", L"S-1-1-0", SidTypeWellKnownGroup}, L"everyone", L"S-1-1-0"},
        SuccessCase{{L"far", L"FAR", L"S-1-0x123456789ABC-1-2-3-4-5-6-7-8-9-10-11-12-13-14-4294967295"}, L"far",
                    L"S-1-0x123456789ABC-1-2-3-4-5-6-7-8-9-10-11-12-13-14-4294967295"}));

TEST_F(NameToSid, PassesTheRealCapacitiesAndTheLocalSystem)
{
    Translate(L"alice");
    std::vector<sim::Call> reads = sim::Calls(sim::Op::GetWindowTextW);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].window, sim::Control(sim::kInputId));
    EXPECT_EQ(reads[0].capacity[0], 512u) << "input characters";
    std::vector<sim::Call> lookups = sim::Calls(sim::Op::LookupAccountNameW);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_FALSE(lookups[0].systemName);
    EXPECT_EQ(lookups[0].capacity[0], 256u) << "SID bytes";
    EXPECT_EQ(lookups[0].capacity[1], 256u) << "domain characters";
    EXPECT_EQ(sim::Calls(sim::Op::GetDlgItem)[0].controlId, 1000);
}

/* The name is looked up exactly as typed: the account services decide what
 * matches, so blanks and case reach them untouched. */
struct AsReadCase {
    const wchar_t *input;
    bool found;
};

void PrintTo(const AsReadCase &c, std::ostream *out)
{
    *out << testing::PrintToString(c.input);
}

class NameToSidAsRead : public NameToSid, public ::testing::WithParamInterface<AsReadCase> {};

TEST_P(NameToSidAsRead, LooksUpTheNameExactlyAsRead)
{
    const AsReadCase &c = GetParam();
    Translate(c.input);
    std::vector<sim::Call> lookups = sim::Calls(sim::Op::LookupAccountNameW);
    ASSERT_EQ(lookups.size(), 1u) << LogText();
    EXPECT_EQ(lookups[0].text, c.input);
    if (c.found) {
        EXPECT_EQ(sim::Text(sim::kResultId), kAliceSid);
    } else {
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_EQ(sim::Boxes()[0].text, kNoneMappedText);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, NameToSidAsRead,
                         ::testing::Values(AsReadCase{L" ", false}, AsReadCase{L"   ", false},
                                           AsReadCase{L"\t", false}, AsReadCase{L" alice", false},
                                           AsReadCase{L"alice ", false}, AsReadCase{L"ALICE", true},
                                           AsReadCase{L"Home\\Alice", true}, AsReadCase{L"alice@HOME", false}));

struct LengthCase {
    std::size_t typed;
    std::size_t lookedUp;
};

void PrintTo(const LengthCase &c, std::ostream *out)
{
    *out << c.typed << " characters typed";
}

class NameToSidLength : public NameToSid, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(NameToSidLength, ReadsAtMost511Characters)
{
    const LengthCase &c = GetParam();
    sim::AddAccount({std::wstring(511, L'n'), L"HOME", L"S-1-5-21-7"});
    Translate(std::wstring(c.typed, L'n'));
    std::vector<sim::Call> lookups = sim::Calls(sim::Op::LookupAccountNameW);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].text, std::wstring(c.lookedUp, L'n'));
    EXPECT_EQ(sim::Text(sim::kResultId), c.lookedUp == 511 ? L"S-1-5-21-7" : kEarlierResult);
}

INSTANTIATE_TEST_SUITE_P(Lengths, NameToSidLength,
                         ::testing::Values(LengthCase{510, 510}, LengthCase{511, 511}, LengthCase{512, 511},
                                           LengthCase{600, 511}, LengthCase{2000, 511}));

TEST_F(NameToSid, LongestDomainThatFitsIs255Characters)
{
    sim::AddAccount({L"fits", std::wstring(255, L'd'), L"S-1-5-21-8"});
    sim::AddAccount({L"toolong", std::wstring(256, L'd'), L"S-1-5-21-9"});
    Translate(L"fits");
    EXPECT_EQ(sim::Text(sim::kResultId), L"S-1-5-21-8");
    EXPECT_TRUE(sim::Boxes().empty());

    Translate(L"toolong");
    EXPECT_EQ(sim::Text(sim::kResultId), L"S-1-5-21-8");
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, kBufferTooSmallText);
}

struct FailureCase {
    const char *what;
    const wchar_t *input;
    sim::Op failing;          /* the call that fails; GetWindowTextW for "nothing looked up" */
    std::optional<DWORD> injected;
    DWORD error;
    std::wstring boxText;
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.what;
}

class NameToSidFailure : public NameToSid, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NameToSidFailure, ReportsTheCodeOfTheFailingCallAndKeepsTheResult)
{
    const FailureCase &c = GetParam();
    if (c.injected)
        sim::FailNext(c.failing, *c.injected);
    Translate(c.input);

    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
    EXPECT_EQ(WritesTo(sim::kResultId), 0) << LogText();
    EXPECT_EQ(sim::CallCount(sim::Op::SetWindowTextW), 0) << LogText();

    int failedAt = IndexOf(c.failing);
    ASSERT_GE(failedAt, 0) << LogText();
    EXPECT_TRUE(sim::Log()[failedAt].failed) << LogText();
    EXPECT_EQ(sim::Log()[failedAt].error, c.error);
    EXPECT_EQ(OpsFrom(failedAt), (std::vector<sim::Op>{c.failing, sim::Op::GetLastError, sim::Op::FormatMessageW,
                                                       sim::Op::MessageBoxW, sim::Op::LocalFree}))
        << "the code is read right after the failing call" << LogText();
    ASSERT_EQ(sim::FormatRequests().size(), 1u);
    EXPECT_EQ(sim::FormatRequests()[0].messageId, c.error);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, c.boxText);
    EXPECT_EQ(sim::Boxes()[0].owner, sim::Dialog());
    EXPECT_EQ(sim::Calls(sim::Op::LocalFree)[0].block, sim::Calls(sim::Op::FormatMessageW)[0].block)
        << "only the message text is released";
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, NameToSidFailure,
    ::testing::Values(
        FailureCase{"unknown account", L"nobody", sim::Op::LookupAccountNameW, std::nullopt, ERROR_NONE_MAPPED,
                    kNoneMappedText},
        FailureCase{"lookup refused", L"alice", sim::Op::LookupAccountNameW, ERROR_ACCESS_DENIED,
                    ERROR_ACCESS_DENIED, kAccessDeniedText},
        FailureCase{"conversion out of memory", L"alice", sim::Op::ConvertSidToStringSidW, ERROR_NOT_ENOUGH_MEMORY,
                    ERROR_NOT_ENOUGH_MEMORY, kNotEnoughMemoryText},
        FailureCase{"conversion of an invalid SID", L"alice", sim::Op::ConvertSidToStringSidW, ERROR_INVALID_SID,
                    ERROR_INVALID_SID, kInvalidSidText}));

TEST_F(NameToSid, EmptyInputCallsNothingPastTheRead)
{
    Translate(L"");
    EXPECT_EQ(sim::LoggedOps(), (std::vector<sim::Op>{sim::Op::GetDlgItem, sim::Op::GetWindowTextW})) << LogText();
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
}

/* A read that fails leaves an empty, terminated buffer; the program goes by
 * the text, not by the count, and so does nothing. */
TEST_F(NameToSid, FailedReadCountsAsEmpty)
{
    sim::SetText(sim::kInputId, L"alice");
    sim::FailNext(sim::Op::GetWindowTextW, ERROR_INVALID_WINDOW_HANDLE);
    TranslateNameToSid(sim::Dialog());
    EXPECT_EQ(sim::LoggedOps(), (std::vector<sim::Op>{sim::Op::GetDlgItem, sim::Op::GetWindowTextW})) << LogText();
    EXPECT_TRUE(sim::Boxes().empty());
}

TEST_F(NameToSid, MessagelessFailureShowsTheCode)
{
    Translate(L"alice");
    sim::FailNext(sim::Op::LookupAccountNameW, 1789);
    Translate(L"alice");
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, L"Error 1789 (0x000006FD)");
    EXPECT_EQ(sim::Text(sim::kResultId), kAliceSid);
}

} // namespace
