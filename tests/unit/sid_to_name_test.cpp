/* SID to account name: what is read and converted, what is passed to the
 * account services, how the result is composed, and what every failure
 * leaves behind. */
#include "fixture.h"

#include "translate.h"

namespace {

const wchar_t kAliceSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kEarlierResult =
    L"an earlier result, longer than any that these tests compose, so that a tail would show";

class SidToName : public ProgramTest {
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
        TranslateSidToName(sim::Dialog());
    }

    /* The SID that the conversion handed out is released exactly once, and
     * by nothing else than LocalFree. */
    static void ExpectSidReleasedOnce()
    {
        std::vector<sim::Call> conversions = sim::Calls(sim::Op::ConvertStringSidToSidW);
        ASSERT_EQ(conversions.size(), 1u) << LogText();
        int releases = 0;
        for (const sim::Call &call : sim::Calls(sim::Op::LocalFree))
            releases += call.block == conversions[0].block;
        EXPECT_EQ(releases, 1) << LogText();
    }
};

struct SuccessCase {
    sim::Account account;
    const wchar_t *input;
    std::wstring shown;
};

void PrintTo(const SuccessCase &c, std::ostream *out)
{
    *out << testing::PrintToString(c.input);
}

class SidToNameSuccess : public SidToName, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(SidToNameSuccess, ShowsDomainBackslashNameInPlaceOfTheWholeResult)
{
    const SuccessCase &c = GetParam();
    sim::AddAccount(c.account);
    Translate(c.input);

    EXPECT_EQ(sim::Text(sim::kResultId), c.shown) << LogText();
    EXPECT_EQ(sim::Text(sim::kInputId), c.input);
    EXPECT_TRUE(sim::Boxes().empty());
    ExpectSidReleasedOnce();
    std::vector<sim::Call> conversions = sim::Calls(sim::Op::ConvertStringSidToSidW);
    std::vector<sim::Call> lookups = sim::Calls(sim::Op::LookupAccountSidW);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].sid, conversions[0].block) << "the SID looked up is the one converted";
    EXPECT_EQ(conversions[0].text, c.input);
    EXPECT_EQ(OpsFrom(IndexOf(sim::Op::GetDlgItem, 2)),
              (std::vector<sim::Op>{sim::Op::GetDlgItem, sim::Op::SetWindowTextW, sim::Op::LocalFree}))
        << "the SID is released after the result is shown" << LogText();
    EXPECT_EQ(sim::Calls(sim::Op::GetDlgItem)[1].controlId, 1008);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, SidToNameSuccess,
    ::testing::Values(
        SuccessCase{{L"bob", L"HOME", L"S-1-5-21-1004336348-1177238915-682003330-1002"},
                    L"S-1-5-21-1004336348-1177238915-682003330-1002", L"HOME\\bob"},
        SuccessCase{{L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup}, L"S-1-5-18",
                    L"NT AUTHORITY\\SYSTEM"},
        SuccessCase{{L"Everyone", L"", L"S-1-1-0", SidTypeWellKnownGroup}, L"S-1-1-0", L"\\Everyone"},
        SuccessCase{{L"100%s", L"%s%u", L"S-1-5-21-5"}, L"S-1-5-21-5", L"%s%u\\100%s"},
        SuccessCase{{std::wstring(255, L'n'), std::wstring(255, L'd'), L"S-1-5-21-6"}, L"S-1-5-21-6",
                    std::wstring(255, L'd') + L"\\" + std::wstring(255, L'n')},
        SuccessCase{{L"n", L"", L"S-1-5-21-7"}, L"S-1-5-21-7", L"\\n"}));

TEST_F(SidToName, PassesTheRealCapacitiesAndTheLocalSystem)
{
    Translate(kAliceSid);
    std::vector<sim::Call> reads = sim::Calls(sim::Op::GetWindowTextW);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].window, sim::Control(sim::kInputId));
    EXPECT_EQ(reads[0].capacity[0], 256u) << "input characters";
    std::vector<sim::Call> lookups = sim::Calls(sim::Op::LookupAccountSidW);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_FALSE(lookups[0].systemName);
    EXPECT_EQ(lookups[0].capacity[0], 256u) << "name characters";
    EXPECT_EQ(lookups[0].capacity[1], 256u) << "domain characters";
}

/* 249 digits of the last sub-authority make the SID exactly 255 characters
 * long; what follows them turns it into a SID of no known account. */
TEST_F(SidToName, ReadsAtMost255Characters)
{
    sim::AddAccount({L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup});
    std::wstring sid255 = L"S-1-5-" + std::wstring(247, L'0') + L"18";
    ASSERT_EQ(sid255.size(), 255u);
    Translate(sid255 + L"-99");
    std::vector<sim::Call> conversions = sim::Calls(sim::Op::ConvertStringSidToSidW);
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].text, sid255);
    EXPECT_EQ(sim::Text(sim::kResultId), L"NT AUTHORITY\\SYSTEM") << LogText();
}

struct TooLongCase {
    std::size_t nameLength;
    std::size_t domainLength;
};

void PrintTo(const TooLongCase &c, std::ostream *out)
{
    *out << "name " << c.nameLength << ", domain " << c.domainLength;
}

class SidToNameTooLong : public SidToName, public ::testing::WithParamInterface<TooLongCase> {};

TEST_P(SidToNameTooLong, NameOrDomainThatDoesNotFitIsReported)
{
    sim::AddAccount({std::wstring(GetParam().nameLength, L'n'), std::wstring(GetParam().domainLength, L'd'),
                     L"S-1-5-21-6"});
    Translate(L"S-1-5-21-6");
    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, kBufferTooSmallText);
    ExpectSidReleasedOnce();
}

INSTANTIATE_TEST_SUITE_P(Lengths, SidToNameTooLong,
                         ::testing::Values(TooLongCase{256, 255}, TooLongCase{255, 256}, TooLongCase{256, 0},
                                           TooLongCase{1, 256}, TooLongCase{300, 300}));

TEST_F(SidToName, EmptyInputCallsNothingPastTheRead)
{
    Translate(L"");
    EXPECT_EQ(sim::LoggedOps(), (std::vector<sim::Op>{sim::Op::GetDlgItem, sim::Op::GetWindowTextW})) << LogText();
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
}

/* A failure of the conversion or of the lookup, as injected or as the
 * system answers it. */
struct FailureCase {
    const wchar_t *input;
    std::optional<DWORD> injected;
    DWORD error;
    std::wstring boxText;
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << testing::PrintToString(c.input) << ", error " << c.error;
}

class SidToNameConversionFailure : public SidToName, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SidToNameConversionFailure, ReportsTheCodeAndAllocatesNothing)
{
    const FailureCase &c = GetParam();
    if (c.injected)
        sim::FailNext(sim::Op::ConvertStringSidToSidW, *c.injected);
    Translate(c.input);

    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
    EXPECT_EQ(sim::CallCount(sim::Op::SetWindowTextW), 0);
    EXPECT_EQ(sim::CallCount(sim::Op::LookupAccountSidW), 0);
    int failedAt = IndexOf(sim::Op::ConvertStringSidToSidW);
    ASSERT_GE(failedAt, 0);
    EXPECT_EQ(sim::Log()[failedAt].error, c.error);
    EXPECT_EQ(OpsFrom(failedAt), (std::vector<sim::Op>{sim::Op::ConvertStringSidToSidW, sim::Op::GetLastError,
                                                       sim::Op::FormatMessageW, sim::Op::MessageBoxW,
                                                       sim::Op::LocalFree}))
        << LogText();
    EXPECT_EQ(sim::Calls(sim::Op::LocalFree)[0].block, sim::Calls(sim::Op::FormatMessageW)[0].block)
        << "only the message text is released";
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, c.boxText);
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, SidToNameConversionFailure,
    ::testing::Values(FailureCase{L"alice", std::nullopt, ERROR_INVALID_SID, kInvalidSidText},
                      FailureCase{L"S-1-5-", std::nullopt, ERROR_INVALID_SID, kInvalidSidText},
                      FailureCase{L" S-1-5-18", std::nullopt, ERROR_INVALID_SID, kInvalidSidText},
                      FailureCase{L"S-1-5-18", ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY,
                                            kNotEnoughMemoryText}));

class SidToNameLookupFailure : public SidToName, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SidToNameLookupFailure, ReportsTheCodeThenReleasesTheSid)
{
    const FailureCase &c = GetParam();
    if (c.injected)
        sim::FailNext(sim::Op::LookupAccountSidW, *c.injected);
    Translate(c.input);

    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
    EXPECT_EQ(sim::CallCount(sim::Op::SetWindowTextW), 0);
    int failedAt = IndexOf(sim::Op::LookupAccountSidW);
    ASSERT_GE(failedAt, 0);
    EXPECT_EQ(sim::Log()[failedAt].error, c.error);
    EXPECT_EQ(OpsFrom(failedAt),
              (std::vector<sim::Op>{sim::Op::LookupAccountSidW, sim::Op::GetLastError, sim::Op::FormatMessageW,
                                    sim::Op::MessageBoxW, sim::Op::LocalFree, sim::Op::LocalFree}))
        << "the box comes first, the SID's release last" << LogText();
    EXPECT_EQ(sim::Log().back().block, sim::Calls(sim::Op::ConvertStringSidToSidW)[0].block);
    ExpectSidReleasedOnce();
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, c.boxText);
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, SidToNameLookupFailure,
    ::testing::Values(FailureCase{L"S-1-5-21-1004336348-1177238915-682003330-1002", std::nullopt,
                                        ERROR_NONE_MAPPED, kNoneMappedText},
                      FailureCase{kAliceSid, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, kAccessDeniedText}));

/* With no text for the code the box shows the code itself; the SID is still
 * released after it. */
TEST_F(SidToName, MessagelessLookupFailureShowsTheCodeAndReleasesTheSid)
{
    sim::FailNext(sim::Op::LookupAccountSidW, 1789);
    Translate(kAliceSid);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, L"Error 1789 (0x000006FD)");
    EXPECT_EQ(sim::LoggedOps().back(), sim::Op::LocalFree);
    ExpectSidReleasedOnce();
    EXPECT_EQ(sim::Text(sim::kResultId), kEarlierResult);
}

} // namespace
