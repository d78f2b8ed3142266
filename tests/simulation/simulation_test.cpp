/* Checks that the simulated platform keeps the promises the unit tests rely
 * on: the binary SID layout, the buffer-size rules of the lookups, the text
 * copy rules of the controls, the release rules of the blocks, and the modal
 * loop. Expected bytes and codes are Windows' own documented values. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

#include "simulation.h"
#include "table_rows.h"

namespace {

// Drives the simulated platform calls directly and compares their return values, output buffers,
// last error, log and violations with literal expectations. The simulation's state is shared by
// the whole process, so the fixture resets it on both sides of a test and no account, injected
// failure or live block reaches the next one. GetLastError is read straight after the call under
// test, because a later platform call replaces the code. Table-driven tests carry a RowSite in
// each row and hand it to TRACE_ROW before checking. The injection table is checked at compile
// time against the operation list, and its rows run from a fresh setup before each attempt.
class Simulation : public ::testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
    void TearDown() override { sim::Reset(); }
};

// One round trip: text is converted to a SID whose memory must equal bytes, and converting that
// back must give canonical. The two strings differ where the input is accepted in a form that is
// not the one written out.
struct SidCase {
    RowSite site;
    const wchar_t *text;
    std::vector<BYTE> bytes;
    const wchar_t *canonical;
};

// The bytes are the revision, the count of sub-authorities, six authority bytes with the highest
// first, then each sub-authority as a DWORD with the lowest byte first. So 544, which is 0x220,
// ends as 20 02 00 00. An authority that fits 32 bits is written back in decimal, as 0xFFFFFFFF
// becomes 4294967295, and a larger one as 0x with twelve hex digits. A lower-case s and leading
// zeros are accepted and do not survive the round trip.
const SidCase kSidCases[] = {
    {ROW_SITE, L"S-1-5-18", {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}, L"S-1-5-18"},
    {ROW_SITE, L"S-1-5-32-544", {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0}, L"S-1-5-32-544"},
    {ROW_SITE, L"S-1-5", {1, 0, 0, 0, 0, 0, 0, 5}, L"S-1-5"},
    {ROW_SITE,
     L"S-1-0x123456789ABC-4294967295",
     {1, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0xFF, 0xFF},
     L"S-1-0x123456789ABC-4294967295"},
    {ROW_SITE, L"S-1-0xFFFFFFFF-0", {1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, L"S-1-4294967295-0"},
    {ROW_SITE, L"S-1-4294967296", {1, 0, 0, 1, 0, 0, 0, 0}, L"S-1-0x000100000000"},
    {ROW_SITE, L"s-1-05-0021", {1, 1, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0}, L"S-1-5-21"},
    {ROW_SITE,
     L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15",
     {1, 15, 0, 0, 0, 0, 0, 5, 1, 0, 0,  0, 2, 0, 0,  0, 3, 0, 0,  0, 4, 0, 0,  0, 5, 0, 0,  0, 6, 0, 0,  0, 7, 0,
      0, 0,  8, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 15, 0, 0, 0},
     L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"},
};

TEST_F(Simulation, SidStringsBecomeTheBinaryLayoutAndBack)
{
    for (const SidCase &c : kSidCases) {
        TRACE_ROW(c.site, testing::PrintToString(c.text));
        PSID sid = NULL;
        ASSERT_TRUE(ConvertStringSidToSidW(c.text, &sid)) << "for " << testing::PrintToString(c.text);
        // The pointer carries no length, so the expected row decides how many bytes are compared.
        // A SID with more sub-authorities than expected would still differ in its count, the
        // second byte.
        std::vector<BYTE> bytes((const BYTE *)sid, (const BYTE *)sid + c.bytes.size());
        EXPECT_EQ(bytes, c.bytes) << "for " << testing::PrintToString(c.text);

        LPWSTR text = NULL;
        ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
        EXPECT_EQ(std::wstring(text), c.canonical);
        // Each conversion handed out a block of its own, so both must be released for the live
        // count after the loop to be 0. NULL is LocalFree's answer for success.
        EXPECT_EQ(LocalFree(text), nullptr);
        EXPECT_EQ(LocalFree(sid), nullptr);
    }
    EXPECT_EQ(sim::LiveBlocks(), 0u);
    EXPECT_TRUE(sim::Violations().empty());
}

// Several rows sit just past a limit: 4294967296 is one more than a 32-bit sub-authority holds,
// 0x1000000000000 and 281474976710656 are both 2^48, one more than six authority bytes hold, and
// the long row has 16 sub-authorities where 15 is the most. Others show that hex is taken for the
// authority alone, and that signs, spaces and empty parts are refused. S-1 fails for want of an
// authority, while S-1-5 with no sub-authority is valid.
TEST_F(Simulation, MalformedSidStringsFailWithInvalidSid)
{
    struct {
        RowSite site;
        const wchar_t *text;
    } const cases[] = {
        {ROW_SITE, L""},
        {ROW_SITE, L"S"},
        {ROW_SITE, L"S-"},
        {ROW_SITE, L"S-1"},
        {ROW_SITE, L"S-1-"},
        {ROW_SITE, L"S-1-5-"},
        {ROW_SITE, L"S-1--5"},
        {ROW_SITE, L"S-2-5-18"},
        {ROW_SITE, L"S-0-5"},
        {ROW_SITE, L"X-1-5"},
        {ROW_SITE, L"S-1-5-18 "},
        {ROW_SITE, L" S-1-5-18"},
        {ROW_SITE, L"S-1-+5"},
        {ROW_SITE, L"S-1-5-4294967296"},
        {ROW_SITE, L"S-1-0x"},
        {ROW_SITE, L"S-1-0x1000000000000"},
        {ROW_SITE, L"S-1-281474976710656"},
        {ROW_SITE, L"S-1-5-0x12"},
        {ROW_SITE, L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"},
        {ROW_SITE, L"S-0x1-5"},
        {ROW_SITE, L"alice"},
    };
    for (const auto &c : cases) {
        TRACE_ROW(c.site, testing::PrintToString(c.text));
        // The variable's own address serves as a marker that no conversion would produce. Starting
        // from NULL would hide a failing call that stores NULL.
        PSID sid = (PSID)&sid;
        EXPECT_FALSE(ConvertStringSidToSidW(c.text, &sid));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
        EXPECT_EQ(sid, (PSID)&sid) << "the SID pointer was written";
    }
    EXPECT_EQ(sim::LiveBlocks(), 0u);
}

/* A name to look up, and where its row is. */
struct NameRow {
    RowSite site;
    const wchar_t *name;
};

TEST_F(Simulation, LookupAccountNameReportsTheSizesItNeeds)
{
    sim::AddAccount({L"Alice", L"HOME", L"S-1-5-21-1-2-3-1001", SidTypeUser});
    alignas(DWORD) BYTE sid[64];
    WCHAR domain[8];
    SID_NAME_USE type;

    DWORD sidSize = 27; /* one byte short of 8 + 4 * 5 */
    DWORD domainCapacity = ARRAYSIZE(domain);
    EXPECT_FALSE(LookupAccountNameW(NULL, L"alice", sid, &sidSize, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Only the SID buffer was short, yet both sizes are rewritten with what is needed: 28 bytes
    // for five sub-authorities, and 5 characters for HOME with its terminator, although 8 were
    // offered.
    EXPECT_EQ(sidSize, 28u);
    EXPECT_EQ(domainCapacity, 5u);

    // The reverse case: the SID has ample room and the domain is one character short. The reported
    // needs are the same, so a caller can allocate both buffers after one failure.
    sidSize = sizeof(sid);
    domainCapacity = 4; /* "HOME" needs 5 with its terminator */
    EXPECT_FALSE(LookupAccountNameW(NULL, L"alice", sid, &sidSize, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(sidSize, 28u);
    EXPECT_EQ(domainCapacity, 5u);

    const NameRow resolved[] = {
        {ROW_SITE, L"Alice"},
        {ROW_SITE, L"ALICE"},
        {ROW_SITE, L"home\\alice"},
        {ROW_SITE, L"HOME\\Alice"},
    };
    for (const NameRow &row : resolved) {
        TRACE_ROW(row.site, testing::PrintToString(row.name));
        sidSize = sizeof(sid);
        // Both sizes are input and output, so they are set again for each row. A capacity of 5 is
        // the smallest that holds HOME and its terminator.
        domainCapacity = 5;
        ASSERT_TRUE(LookupAccountNameW(NULL, row.name, sid, &sidSize, domain, &domainCapacity, &type));
        // After success sidSize is the length of the SID written, not the buffer's 64, so this
        // range compares exactly the SID.
        EXPECT_EQ(std::vector<BYTE>(sid, sid + sidSize), sim::SidBytes(L"S-1-5-21-1-2-3-1001"));
        EXPECT_EQ(std::wstring(domain), L"HOME");
        // Success counts the domain without its terminator, giving 4, where the failures above
        // reported 5 with it.
        EXPECT_EQ(domainCapacity, 4u);
        EXPECT_EQ(type, SidTypeUser);
    }

    // None of these equals the name or the domain, backslash and name: a prefix, a trailing space,
    // another domain, an empty domain, and the domain alone. The buffers are large enough, so size
    // cannot be what makes them fail.
    const NameRow unresolved[] = {
        {ROW_SITE, L"alic"},    {ROW_SITE, L"alice "}, {ROW_SITE, L"WORK\\alice"},
        {ROW_SITE, L"\\alice"}, {ROW_SITE, L"HOME"},
    };
    for (const NameRow &row : unresolved) {
        TRACE_ROW(row.site, testing::PrintToString(row.name));
        sidSize = sizeof(sid);
        domainCapacity = ARRAYSIZE(domain);
        EXPECT_FALSE(LookupAccountNameW(NULL, row.name, sid, &sidSize, domain, &domainCapacity, &type));
        EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
    }

    /* Any system name, the empty one too, is another computer. */
    sidSize = sizeof(sid);
    domainCapacity = ARRAYSIZE(domain);
    EXPECT_FALSE(LookupAccountNameW(L"", L"alice", sid, &sidSize, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(Simulation, LookupAccountSidNeedsRoomForNameAndDomain)
{
    sim::AddAccount({L"SYSTEM", L"", L"S-1-5-18", SidTypeWellKnownGroup});
    std::vector<BYTE> sid = sim::SidBytes(L"S-1-5-18");
    WCHAR name[8];
    WCHAR domain[8];
    SID_NAME_USE type;

    DWORD nameCapacity = 6; /* "SYSTEM" needs 7 */
    DWORD domainCapacity = ARRAYSIZE(domain);
    EXPECT_FALSE(LookupAccountSidW(NULL, sid.data(), name, &nameCapacity, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(nameCapacity, 7u);
    // An empty domain still needs one character for its terminator. The successful call below,
    // given exactly that, then reports a length of 0.
    EXPECT_EQ(domainCapacity, 1u);

    nameCapacity = 7;
    domainCapacity = 1;
    ASSERT_TRUE(LookupAccountSidW(NULL, sid.data(), name, &nameCapacity, domain, &domainCapacity, &type));
    EXPECT_EQ(std::wstring(name), L"SYSTEM");
    EXPECT_EQ(std::wstring(domain), L"");
    EXPECT_EQ(nameCapacity, 6u);
    EXPECT_EQ(domainCapacity, 0u);
    EXPECT_EQ(type, SidTypeWellKnownGroup);

    // A well-formed SID that belongs to no account fails in the search, with a different code from
    // the malformed one further down. The capacities are restored first so that room is not the
    // reason.
    std::vector<BYTE> other = sim::SidBytes(L"S-1-5-19");
    nameCapacity = ARRAYSIZE(name);
    domainCapacity = ARRAYSIZE(domain);
    EXPECT_FALSE(LookupAccountSidW(NULL, other.data(), name, &nameCapacity, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);

    // The form of the SID is checked before any account is searched for, so the bad revision gives
    // its own code rather than the code for an unmapped SID.
    sid[0] = 2; /* no such revision */
    EXPECT_FALSE(LookupAccountSidW(NULL, sid.data(), name, &nameCapacity, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
}

/* The log names each capacity by its unit, so that a log of a call that
 * passed bytes where characters are wanted says so. */
TEST_F(Simulation, CallLogNamesEachCapacityByItsUnit)
{
    sim::AddAccount({L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup});
    alignas(DWORD) BYTE sid[64];
    WCHAR name[8];
    WCHAR domain[16];
    SID_NAME_USE type;
    DWORD sidSize = sizeof(sid);
    DWORD domainCapacity = ARRAYSIZE(domain);
    ASSERT_TRUE(LookupAccountNameW(NULL, L"SYSTEM", sid, &sidSize, domain, &domainCapacity, &type));
    DWORD nameCapacity = ARRAYSIZE(name);
    // One less than the array holds, so that this call logs 15 where the previous one logged 16
    // and the two domain capacities cannot be confused.
    domainCapacity = ARRAYSIZE(domain) - 1;
    ASSERT_TRUE(LookupAccountSidW(NULL, sid, name, &nameCapacity, domain, &domainCapacity, &type));
    GetWindowTextW(sim::Control(IDC_INPUT), name, 5);

    struct {
        RowSite site;
        // A fragment to find in the logged line, not the whole line. The fragments leave out the
        // handles and addresses, which can change from run to run.
        const char *logged;
    } const expected[] = {
        {ROW_SITE, "LookupAccountNameW(text \"SYSTEM\", SID bytes 64, domain characters 16, sid "},
        {ROW_SITE, "LookupAccountSidW(name characters 8, domain characters 15, sid "},
        {ROW_SITE, ", text characters 5)"},
    };
    // Stops the test on a mismatch, since the loop indexes the log by row. The count of three also
    // shows that AddAccount and sim::Control leave no entry.
    ASSERT_EQ(sim::Log().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        TRACE_ROW(expected[i].site, expected[i].logged);
        std::ostringstream shown;
        shown << sim::Log()[i];
        EXPECT_NE(shown.str().find(expected[i].logged), std::string::npos) << shown.str();
    }
}

TEST_F(Simulation, GetWindowTextCopiesAtMostCapacityLessOne)
{
    // The capacity includes the terminator: 6 gives five characters of abcdef, and 7 is the first
    // that gives all six. A capacity of 1 leaves room for the terminator alone, so the count is 0.
    struct {
        RowSite site;
        int capacity;
        const wchar_t *expected;
    } const cases[] = {
        {ROW_SITE, 1, L""},       {ROW_SITE, 2, L"a"},        {ROW_SITE, 6, L"abcde"},
        {ROW_SITE, 7, L"abcdef"}, {ROW_SITE, 100, L"abcdef"},
    };
    sim::SetText(IDC_INPUT, L"abcdef");
    for (const auto &c : cases) {
        TRACE_ROW(c.site, "capacity " + std::to_string(c.capacity));
        WCHAR text[100];
        int count = GetWindowTextW(sim::Control(IDC_INPUT), text, c.capacity);
        EXPECT_EQ(std::wstring(text), c.expected);
        EXPECT_EQ(count, (int)std::wcslen(c.expected));
    }
}

TEST_F(Simulation, ControlsHaveDistinctHandlesAndUnknownIdsNone)
{
    const int ids[] = {IDC_INPUT, IDC_RESULT, IDC_NAME, IDC_SID};
    std::vector<HWND> handles;
    for (int id : ids) {
        HWND control = GetDlgItem(sim::Dialog(), id);
        ASSERT_NE(control, nullptr) << "id " << id;
        // Other tests pass sim::Control's handle to platform calls in place of one from
        // GetDlgItem, so the two must agree.
        EXPECT_EQ(control, sim::Control(id));
        EXPECT_NE(control, sim::Dialog());
        for (HWND earlier : handles)
            EXPECT_NE(control, earlier) << "id " << id;
        handles.push_back(control);
    }
    // The template has no control with this id, although the dialog manager can still send IDOK as
    // a command when Enter is pressed.
    EXPECT_EQ(GetDlgItem(sim::Dialog(), IDOK), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
}

TEST_F(Simulation, LocalFreeCatchesDoubleAndForeignReleases)
{
    PSID sid = NULL;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &sid));
    EXPECT_EQ(sim::LiveBlocks(), 1u);
    EXPECT_EQ(LocalFree(sid), nullptr);
    EXPECT_EQ(sim::LiveBlocks(), 0u);
    EXPECT_TRUE(sim::Violations().empty());

    // LocalFree reports failure by returning the block it was given. The second release is
    // recorded as a violation and the process goes on, so the test can inspect it; only the
    // pointer's value is used here.
    EXPECT_EQ(LocalFree(sid), sid);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(sim::Violations().size(), 1u);

    int notABlock = 0;
    EXPECT_EQ(LocalFree(&notABlock), &notABlock);
    EXPECT_EQ(sim::Violations().size(), 2u);

    // Releasing NULL succeeds and breaks no rule, so the count of violations stays at 2.
    EXPECT_EQ(LocalFree(NULL), nullptr);
    EXPECT_EQ(sim::Violations().size(), 2u);
}

TEST_F(Simulation, FormatMessageHandsOutACopyOrNothing)
{
    sim::SetMessageText(5, L"Access is denied.\r\n");
    LPWSTR text = NULL;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of the pointer to
    // fill, hence the cast. 0x0400 names the user's default language. The 19 counts 17 visible
    // characters and the line break's two, without the terminator.
    EXPECT_EQ(FormatMessageW(flags, NULL, 5, 0x0400, (LPWSTR)&text, 0, NULL), 19u);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Access is denied.\r\n");
    EXPECT_EQ(sim::LiveBlocks(), 1u);
    LocalFree(text);

    // The same code now has a text in both tables. Language 0 looks in the thread's table first,
    // while 0x0400 goes straight to the user's, and 0x0409 matches neither.
    sim::SetThreadLanguageText(5, L"Zugriff verweigert\r\n");
    EXPECT_EQ(FormatMessageW(flags, NULL, 5, 0, (LPWSTR)&text, 0, NULL), 20u) << "no language named: the thread's";
    EXPECT_EQ(std::wstring(text), L"Zugriff verweigert\r\n");
    LocalFree(text);
    EXPECT_EQ(FormatMessageW(flags, NULL, 5, 0x0400, (LPWSTR)&text, 0, NULL), 19u) << "the user's";
    LocalFree(text);
    EXPECT_EQ(FormatMessageW(flags, NULL, 5, 0x0409, (LPWSTR)&text, 0, NULL), 0u) << "a language it lacks";
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);

    // The pointer still holds the address of a released block. Clearing it lets the check below
    // show that a failing call does not write it.
    text = NULL;
    EXPECT_EQ(FormatMessageW(flags, NULL, 6, 0x0400, (LPWSTR)&text, 0, NULL), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(sim::LiveBlocks(), 0u);
}

TEST_F(Simulation, InjectedFailuresHitTheCallsNamed)
{
    // FailNext takes the next call, number 1, and FailCall names number 3, so calls 1 and 3 fail
    // with their own codes while 2 and 4 succeed.
    sim::FailNext(sim::Op::GetDlgItem, 1400);
    sim::FailCall(sim::Op::GetDlgItem, 3, 8);
    EXPECT_EQ(GetDlgItem(sim::Dialog(), IDC_INPUT), nullptr);
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_NE(GetDlgItem(sim::Dialog(), IDC_INPUT), nullptr);
    EXPECT_EQ(GetDlgItem(sim::Dialog(), IDC_INPUT), nullptr);
    EXPECT_EQ(GetLastError(), 8u);
    EXPECT_NE(GetDlgItem(sim::Dialog(), IDC_INPUT), nullptr);

    sim::SetText(IDC_INPUT, L"typed");
    sim::FailNext(sim::Op::GetWindowTextW, 5);
    WCHAR text[8];
    EXPECT_EQ(GetWindowTextW(sim::Control(IDC_INPUT), text, ARRAYSIZE(text)), 0);
    // The array starts uninitialized, so this terminator can only come from the failing call,
    // which must leave an empty string.
    EXPECT_EQ(text[0], L'\0');

    sim::FailNext(sim::Op::SetWindowTextW, 31);
    EXPECT_FALSE(SetWindowTextW(sim::Control(IDC_RESULT), L"x"));
    EXPECT_EQ(GetLastError(), 31u);
    // An injected failure stops the call before its work, so the field keeps its earlier text.
    EXPECT_EQ(sim::Text(IDC_RESULT), L"");

    // Failed calls are counted with the successful ones. If they were not, the numbers given to
    // FailCall would shift after each failure.
    EXPECT_EQ(sim::CallCount(sim::Op::GetDlgItem), 4);
}

/* A code read after another call than the one that failed is that call's. */
TEST_F(Simulation, EveryCallButGetLastErrorLeavesItsOwnOutcome)
{
    sim::FailNext(sim::Op::ConvertStringSidToSidW, ERROR_NOT_ENOUGH_MEMORY);
    PSID sid = NULL;
    EXPECT_FALSE(ConvertStringSidToSidW(L"S-1-5-18", &sid));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << "GetLastError itself changes nothing";
    // A successful call sets the last error to 0, which wipes out the conversion's code. A handler
    // must therefore save a code before it makes another call.
    EXPECT_NE(GetDlgItem(sim::Dialog(), IDC_RESULT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    sim::AddAccount({L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup});
    std::vector<BYTE> system = sim::SidBytes(L"S-1-5-18");
    WCHAR name[16];
    WCHAR domain[16];
    DWORD nameCapacity = ARRAYSIZE(name);
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    sim::FailNext(sim::Op::LookupAccountSidW, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(LookupAccountSidW(NULL, system.data(), name, &nameCapacity, domain, &domainCapacity, &type));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Converting and releasing here stand for work done between a failure and reading its code:
    // ERROR_ACCESS_DENIED is gone by the time it is asked for.
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &sid));
    LocalFree(sid);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(Simulation, BoxDisablesItsOwnerWhileUp)
{
    PSID sid = NULL;
    // This block is held across the first box and released before the second, which is why
    // blocksLive goes from 1 to 0.
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &sid));
    EXPECT_EQ(MessageBoxW(sim::Dialog(), L"owned", L"Error", MB_OK), IDOK);
    LocalFree(sid);
    EXPECT_EQ(MessageBoxW(NULL, L"not owned", L"Error", MB_OK), IDOK);
    ASSERT_EQ(sim::Boxes().size(), 2u);
    EXPECT_FALSE(sim::Boxes()[0].dialogEnabled);
    EXPECT_EQ(sim::Boxes()[0].blocksLive, 1u);
    // With no owner, the box leaves the dialog enabled. It also shows that the first box enabled
    // its owner again when it closed.
    EXPECT_TRUE(sim::Boxes()[1].dialogEnabled);
    EXPECT_EQ(sim::Boxes()[1].blocksLive, 0u);
}

TEST_F(Simulation, SidBufferNotAlignedForDwordsIsAViolation)
{
    sim::AddAccount({L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup});
    // The array itself is aligned, so sid + 1 is certain not to be. The extra two DWORDs leave
    // room for the claimed 64 bytes when they start one byte in.
    alignas(DWORD) BYTE sid[2 * sizeof(DWORD) + 64];
    WCHAR domain[16];
    SID_NAME_USE type;
    DWORD sidSize = 64;
    DWORD domainCapacity = ARRAYSIZE(domain);
    ASSERT_TRUE(LookupAccountNameW(NULL, L"SYSTEM", sid, &sidSize, domain, &domainCapacity, &type));
    EXPECT_TRUE(sim::Violations().empty());

    sidSize = 64;
    domainCapacity = ARRAYSIZE(domain);
    // A misaligned buffer is recorded but does not make the call fail, so the SID written here can
    // feed the two calls that read it below.
    ASSERT_TRUE(LookupAccountNameW(NULL, L"SYSTEM", sid + 1, &sidSize, domain, &domainCapacity, &type));
    LPWSTR text = NULL;
    ASSERT_TRUE(ConvertSidToStringSidW(sid + 1, &text));
    LocalFree(text);
    WCHAR name[16];
    DWORD nameCapacity = ARRAYSIZE(name);
    domainCapacity = ARRAYSIZE(domain);
    ASSERT_TRUE(LookupAccountSidW(NULL, sid + 1, name, &nameCapacity, domain, &domainCapacity, &type));
    // Comparing the whole list proves one violation for each misaligned call, in call order, and
    // none from the conversion's release.
    EXPECT_EQ(sim::Violations(), (std::vector<std::string>{
                                     "LookupAccountNameW: the SID buffer is not aligned for DWORDs",
                                     "ConvertSidToStringSidW: the SID buffer is not aligned for DWORDs",
                                     "LookupAccountSidW: the SID buffer is not aligned for DWORDs",
                                 }));
}

// Answers TRUE for WM_INITDIALOG alone. WM_CLOSE thus counts as unhandled, and the dialog manager
// turns it into the IDCANCEL that ends the dialog with 7. IDOK is ignored, so Enter does not end
// it.
INT_PTR CALLBACK EndOnCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
        EndDialog(dialog, 7);
    return message == WM_INITDIALOG;
}

/* One call of an operation, made the way the program makes it or with a
 * mistake of the caller's; each answers whether the call reported failure,
 * and makes no other call after it. The blocks it is handed stay live until
 * the next Reset. */
struct InjectionRow {
    RowSite site;
    sim::Op op;
    // Plain function pointers, to which lambdas without captures convert, keep the table a
    // constant expression that the static_assert can read.
    bool (*wellFormed)();
    bool (*mistaken)();
    // The last error that the mistaken call must leave, even when another code has been injected.
    DWORD mistakeCode;
};

/* GetLastError has no row: it cannot fail, on Windows or here, so there is
 * nothing to inject into it. */
constexpr bool HasInjectionRow(sim::Op op)
{
    return op != sim::Op::GetLastError;
}

/* A foreign window: an address that no call of the platform handed out. */
HWND ForeignWindow()
{
    static HWND__ foreign;
    return &foreign;
}

// A NULL type is the mistake that the table's row makes. The buffers suffice for the account of
// SetUpInjectionRow: its SID takes 12 bytes, and NT AUTHORITY takes 13 characters with its
// terminator.
bool LookUpSystemByName(SID_NAME_USE *type)
{
    alignas(DWORD) BYTE sid[64];
    DWORD sidSize = sizeof(sid);
    WCHAR domain[16];
    DWORD domainCapacity = ARRAYSIZE(domain);
    return !LookupAccountNameW(NULL, L"SYSTEM", sid, &sidSize, domain, &domainCapacity, type);
}

// Revision 1 makes the SID valid and 2 makes it malformed. The rest of the call is the same in
// both cases, so the revision alone decides the outcome.
bool LookUpSystemBySid(BYTE revision)
{
    std::vector<BYTE> sid = sim::SidBytes(L"S-1-5-18");
    sid[0] = revision;
    WCHAR name[16];
    DWORD nameCapacity = ARRAYSIZE(name);
    WCHAR domain[16];
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    return !LookupAccountSidW(NULL, sid.data(), name, &nameCapacity, domain, &domainCapacity, &type);
}

// Names no language. SetUpInjectionRow sets no text for the thread's language, so the search falls
// through to the user's text.
bool FormatAccessDenied(DWORD flags)
{
    LPWSTR text = NULL;
    return FormatMessageW(flags, NULL, ERROR_ACCESS_DENIED, 0, (LPWSTR)&text, 0, NULL) == 0;
}

constexpr DWORD kMessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

// Each mistake must be one that the check of the arguments catches. An unknown account, for
// example, would not do: it is found out only after the injected failure has been taken, so the
// call would fail with the injected code instead of the row's.
constexpr InjectionRow kInjectionRows[] = {
    {ROW_SITE, sim::Op::DialogBoxParamW,
     [] { return DialogBoxParamW(sim::Instance(), MAKEINTRESOURCEW(IDD_LOOKUP), NULL, EndOnCommand, 0) == -1; },
     [] { return DialogBoxParamW(sim::Instance(), MAKEINTRESOURCEW(101), NULL, EndOnCommand, 0) == -1; },
     ERROR_RESOURCE_NAME_NOT_FOUND},
    {ROW_SITE, sim::Op::EndDialog, [] { return !EndDialog(sim::Dialog(), 1); },
     [] { return !EndDialog(sim::Control(IDC_INPUT), 1); }, ERROR_INVALID_WINDOW_HANDLE},
    {ROW_SITE, sim::Op::GetDlgItem, [] { return GetDlgItem(sim::Dialog(), IDC_INPUT) == NULL; },
     [] { return GetDlgItem(sim::Dialog(), IDOK) == NULL; }, ERROR_CONTROL_ID_NOT_FOUND},
    {ROW_SITE, sim::Op::GetWindowTextW,
     [] {
         WCHAR text[8];
         // A count of 0 means failure or an empty field, so this reads as success only because
         // SetUpInjectionRow has put text in the field.
         return GetWindowTextW(sim::Control(IDC_INPUT), text, ARRAYSIZE(text)) == 0;
     },
     [] { return GetWindowTextW(sim::Control(IDC_INPUT), NULL, 8) == 0; }, ERROR_INVALID_PARAMETER},
    {ROW_SITE, sim::Op::SetWindowTextW, [] { return !SetWindowTextW(sim::Control(IDC_RESULT), L"x"); },
     [] { return !SetWindowTextW(ForeignWindow(), L"x"); }, ERROR_INVALID_WINDOW_HANDLE},
    {ROW_SITE, sim::Op::MessageBoxW, [] { return MessageBoxW(sim::Dialog(), L"text", L"Error", MB_OK) == 0; },
     [] { return MessageBoxW(ForeignWindow(), L"text", L"Error", MB_OK) == 0; }, ERROR_INVALID_WINDOW_HANDLE},
    {ROW_SITE, sim::Op::wsprintfW,
     [] {
         WCHAR text[8];
         return wsprintfW(text, L"%u", 1u) == 0;
     },
     [] {
         WCHAR text[8];
         return wsprintfW(text, NULL) == 0;
     },
     ERROR_INVALID_PARAMETER},
    {ROW_SITE, sim::Op::LookupAccountNameW,
     [] {
         SID_NAME_USE type;
         return LookUpSystemByName(&type);
     },
     [] { return LookUpSystemByName(NULL); }, ERROR_INVALID_PARAMETER},
    {ROW_SITE, sim::Op::LookupAccountSidW, [] { return LookUpSystemBySid(1); }, [] { return LookUpSystemBySid(2); },
     ERROR_INVALID_SID},
    {ROW_SITE, sim::Op::ConvertSidToStringSidW,
     [] {
         std::vector<BYTE> sid = sim::SidBytes(L"S-1-5-18");
         LPWSTR text = NULL;
         return !ConvertSidToStringSidW(sid.data(), &text);
     },
     [] {
         std::vector<BYTE> sid = sim::SidBytes(L"S-1-5-18");
         return !ConvertSidToStringSidW(sid.data(), NULL);
     },
     ERROR_INVALID_PARAMETER},
    {ROW_SITE, sim::Op::ConvertStringSidToSidW,
     [] {
         PSID sid = NULL;
         return !ConvertStringSidToSidW(L"S-1-5-18", &sid);
     },
     [] {
         PSID sid = NULL;
         return !ConvertStringSidToSidW(L"S-1-", &sid);
     },
     ERROR_INVALID_SID},
    {ROW_SITE, sim::Op::FormatMessageW, [] { return FormatAccessDenied(kMessageFlags); },
     [] { return FormatAccessDenied(kMessageFlags & ~FORMAT_MESSAGE_FROM_SYSTEM); }, ERROR_INVALID_PARAMETER},
    {ROW_SITE, sim::Op::LocalFree,
     [] {
         PSID sid = NULL;
         // The injected failure is meant for LocalFree alone, so this conversion still succeeds
         // and gives it a real block to refuse.
         ConvertStringSidToSidW(L"S-1-5-18", &sid);
         return LocalFree(sid) != NULL;
     },
     [] {
         int notABlock = 0;
         return LocalFree(&notABlock) != NULL;
     },
     ERROR_INVALID_HANDLE},
};

/* Whether the table has exactly one row for each operation that has one,
 * and none for another. */
constexpr bool EveryOperationHasOneInjectionRow()
{
    for (sim::Op op : sim::kOperations) {
        int rows = 0;
        for (const InjectionRow &row : kInjectionRows)
            rows += row.op == op;
        // Exactly one row for an operation that can fail and none for GetLastError; a missing row
        // and a duplicate both stop the build.
        if (rows != (HasInjectionRow(op) ? 1 : 0))
            return false;
    }
    // The loop looks only for operations in the list, so a row with some other value would pass it
    // unnoticed. The total catches that, with 1 added for the exempt GetLastError.
    return std::size(kInjectionRows) + 1 == std::size(sim::kOperations);
}
static_assert(EveryOperationHasOneInjectionRow(),
              "kInjectionRows needs one row for each platform operation but GetLastError");

// Does not test for a missing row: the static_assert guarantees one for each operation that
// HasInjectionRow accepts. The caller must filter with it first, since GetLastError would
// dereference the table's end.
const InjectionRow &InjectionRowOf(sim::Op op)
{
    return *std::find_if(std::begin(kInjectionRows), std::end(kInjectionRows),
                         [op](const InjectionRow &row) { return row.op == op; });
}

/* A code that no simulated operation fails with of its own accord. */
constexpr DWORD kInjectedCode = 0x20001234;

// Gives the well-formed calls what they need to succeed: an account, a message text, a field that
// is not empty, and an Escape that ends the modal loop. Reset comes first because it would clear
// all of these. A failure must be injected after this function, or it would be forgotten too.
void SetUpInjectionRow()
{
    sim::Reset();
    sim::AddAccount({L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup});
    sim::SetMessageText(ERROR_ACCESS_DENIED, L"Access is denied.\r\n");
    sim::SetText(IDC_INPUT, L"typed");
    sim::Script({sim::PressEscape()});
}

/* Every operation checks what it was passed before it takes an injected
 * failure: a call made as the program makes it fails with exactly the code
 * injected, which GetLastError then gives, and a mistaken one with Windows'
 * own code for the mistake, whatever was injected. */
TEST_F(Simulation, InjectedCodeIsWhatAWellFormedCallFailsWith)
{
    for (sim::Op op : sim::kOperations) {
        if (!HasInjectionRow(op))
            continue;
        const InjectionRow &row = InjectionRowOf(op);
        TRACE_ROW(row.site, sim::OpName(op));
        SetUpInjectionRow();
        // Without this run, a call that fails for a reason of its own could pass for one that
        // obeyed the injection.
        EXPECT_FALSE(row.wellFormed()) << row.op << " fails with nothing injected";

        SetUpInjectionRow();
        sim::FailNext(row.op, kInjectedCode);
        EXPECT_TRUE(row.wellFormed()) << row.op << " succeeds with a failure injected";
        EXPECT_EQ(GetLastError(), kInjectedCode) << row.op;
        EXPECT_TRUE(sim::Violations().empty()) << row.op;

        // Violations are not checked in this run, because some mistakes are violations themselves,
        // such as releasing a block that was never handed out.
        SetUpInjectionRow();
        sim::FailNext(row.op, kInjectedCode);
        EXPECT_TRUE(row.mistaken()) << row.op << " succeeds with a mistake";
        EXPECT_EQ(GetLastError(), row.mistakeCode) << row.op << " with a mistake and a failure injected";
    }
}

TEST_F(Simulation, ModalLoopRunsTheScriptUntilEndDialog)
{
    // Four steps give four deliveries, but not one each. Typing into the read-only result field
    // sends nothing, closing sends WM_CLOSE and then IDCANCEL, and the click is never reached
    // because the loop has ended. WM_INITDIALOG makes up the fourth.
    sim::Script(
        {sim::Type(IDC_INPUT, L"x"), sim::Type(IDC_RESULT, L"ignored"), sim::CloseWindow(), sim::Click(IDC_SID)});
    EXPECT_EQ(DialogBoxParamW(sim::Instance(), MAKEINTRESOURCEW(100), NULL, EndOnCommand, 42), 7);

    const std::vector<sim::Delivery> &got = sim::Deliveries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, (UINT)WM_INITDIALOG);
    // WM_INITDIALOG's wParam is the control that is to get the focus, here the input field, and
    // lParam is the value passed to DialogBoxParamW.
    EXPECT_EQ(got[0].wParam, (WPARAM)sim::Control(IDC_INPUT));
    EXPECT_EQ(got[0].lParam, 42);
    EXPECT_EQ(got[1].message, (UINT)WM_COMMAND);
    EXPECT_EQ(got[1].wParam, sim::CommandWParam(IDC_INPUT, EN_CHANGE));
    EXPECT_EQ(got[1].input, L"x");
    EXPECT_EQ(got[2].message, WM_CLOSE);
    EXPECT_EQ(got[3].wParam, sim::CommandWParam(IDCANCEL, BN_CLICKED));
    // This IDCANCEL comes from the dialog manager and not from a button, so there is no control
    // window to pass.
    EXPECT_EQ(got[3].lParam, 0);
    EXPECT_EQ(got[3].result, L"");
    EXPECT_TRUE(sim::LastDialog().ended);
    EXPECT_TRUE(sim::Violations().empty());
}

TEST_F(Simulation, DialogThatCannotBeCreatedSendsNothing)
{
    sim::FailNext(sim::Op::DialogBoxParamW, 1812);
    sim::Script({sim::PressEscape()});
    EXPECT_EQ(DialogBoxParamW(sim::Instance(), MAKEINTRESOURCEW(100), NULL, EndOnCommand, 0), -1);
    EXPECT_TRUE(sim::Deliveries().empty());
    EXPECT_EQ(GetLastError(), 1812u);

    // The injected failure was used up by the first call. This one fails by itself, since no
    // template has the id 101, and leaves a different code.
    EXPECT_EQ(DialogBoxParamW(sim::Instance(), MAKEINTRESOURCEW(101), NULL, EndOnCommand, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_TRUE(sim::Deliveries().empty());
}

TEST_F(Simulation, ScriptThatRunsOutIsAViolation)
{
    // Enter arrives as IDOK, which EndOnCommand ignores, so the script is used up with the dialog
    // still open. The simulation records that instead of waiting for ever.
    sim::Script({sim::PressEnter()});
    DialogBoxParamW(sim::Instance(), MAKEINTRESOURCEW(100), NULL, EndOnCommand, 0);
    EXPECT_FALSE(sim::LastDialog().ended);
    EXPECT_EQ(sim::Violations().size(), 1u);
}

TEST_F(Simulation, WsprintfFormatsTheProgramsConversions)
{
    WCHAR text[64];
    EXPECT_EQ(wsprintfW(text, L"%s", L"HOME"), 4);
    EXPECT_EQ(std::wstring(text), L"HOME");
    // The result counts characters without the terminator: 23 here. 1332 is 0x534, which %08X pads
    // with zeros to eight digits.
    EXPECT_EQ(wsprintfW(text, L"Error %u (0x%08X)", 1332u, 1332u), 23);
    EXPECT_EQ(std::wstring(text), L"Error 1332 (0x00000534)");
    // The largest 32-bit value shows that %u is unsigned, and %% gives one percent sign: 10 + 1 +
    // 8 characters.
    EXPECT_EQ(wsprintfW(text, L"%u%%%X", 4294967295u, 4294967295u), 19);
    EXPECT_EQ(std::wstring(text), L"4294967295%FFFFFFFF");
    EXPECT_TRUE(sim::Violations().empty());

    // %d is not among the conversions the simulation knows. Output stops in front of it, so the b
    // is lost as well, and the format is recorded as a violation.
    wsprintfW(text, L"a%db", 1);
    EXPECT_EQ(std::wstring(text), L"a");
    EXPECT_EQ(sim::Violations().size(), 1u);
}

}  // namespace
