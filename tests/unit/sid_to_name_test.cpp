/* SID to account name, as a table: the accounts the system knows, what is
 * typed, and a failure put into the platform, against what the user sees
 * after pressing "Name". */
#include "fixture.h"

#include "translate.h"

namespace {

/* The longest name or domain that the lookup's buffers hold, and one more. */
const std::wstring kLongestName(ACCOUNT_TEXT_CAPACITY - 1, L'n');
const std::wstring kLongestDomain(ACCOUNT_TEXT_CAPACITY - 1, L'd');
const std::wstring kTooLongName(ACCOUNT_TEXT_CAPACITY, L'n');
const std::wstring kTooLongDomain(ACCOUNT_TEXT_CAPACITY, L'd');

/* SYSTEM's SID with zeros before its last number, as long as the input
 * holds. */
const std::wstring kLongestSystemSid = L"S-1-5-" + std::wstring(SID_INPUT_CAPACITY - 1 - 8, L'0') + L"18";

const TranslationRow kRows[] = {
    {ROW_SITE, "a user", {kAlice}, kAliceSid, {}, {L"HOME\\alice"}},
    {ROW_SITE, "a well-known account", {kAlice, kSystem}, L"S-1-5-18", {}, {L"NT AUTHORITY\\SYSTEM"}},
    {ROW_SITE, "an account of no domain", {kEveryone}, L"S-1-1-0", {}, {L"\\Everyone"}},
    {ROW_SITE,
     "a name and a domain that look like formats",
     {{L"100%s", L"%s%u", L"S-1-5-21-5"}},
     L"S-1-5-21-5",
     {},
     {L"%s%u\\100%s"}},
    {ROW_SITE,
     "the longest name and domain",
     {{kLongestName, kLongestDomain, L"S-1-5-21-6"}},
     L"S-1-5-21-6",
     {},
     {kLongestDomain + L"\\" + kLongestName}},
    /* Cut to what the input holds, the SID string is SYSTEM's again; cut
     * shorter or longer, it names no account. */
    {ROW_SITE,
     "a SID string cut to what the input holds",
     {kSystem},
     kLongestSystemSid + L"-99",
     {},
     {L"NT AUTHORITY\\SYSTEM"}},

    {ROW_SITE, "an empty input", {kAlice}, L"", {}, {kEarlierResult}},
    {ROW_SITE,
     "an unreadable input",
     {kAlice},
     kAliceSid,
     Injected{sim::Op::GetWindowTextW, ERROR_INVALID_WINDOW_HANDLE},
     {kEarlierResult}},
    {ROW_SITE, "a name in place of a SID", {kAlice}, L"alice", {}, {kEarlierResult, kInvalidSidText}},
    {ROW_SITE, "a SID with a blank before", {kSystem}, L" S-1-5-18", {}, {kEarlierResult, kInvalidSidText}},
    {ROW_SITE, "a SID cut short", {kSystem}, L"S-1-5-", {}, {kEarlierResult, kInvalidSidText}},
    {ROW_SITE,
     "the conversion out of memory",
     {kSystem},
     L"S-1-5-18",
     Injected{sim::Op::ConvertStringSidToSidW, ERROR_NOT_ENOUGH_MEMORY},
     {kEarlierResult, kNotEnoughMemoryText}},
    {ROW_SITE,
     "the conversion failing with a code without text",
     {kSystem},
     L"S-1-5-18",
     Injected{sim::Op::ConvertStringSidToSidW, kCodeWithoutText},
     {kEarlierResult, kCodeWithoutTextShown}},
    {ROW_SITE, "a SID of no account", {kAlice}, L"S-1-5-21-99", {}, {kEarlierResult, kNoneMappedText}},
    {ROW_SITE,
     "a name too long for its buffer",
     {{kTooLongName, kLongestDomain, L"S-1-5-21-6"}},
     L"S-1-5-21-6",
     {},
     {kEarlierResult, kBufferTooSmallText}},
    {ROW_SITE,
     "a domain too long for its buffer",
     {{L"n", kTooLongDomain, L"S-1-5-21-6"}},
     L"S-1-5-21-6",
     {},
     {kEarlierResult, kBufferTooSmallText}},
    {ROW_SITE,
     "the lookup refused",
     {kAlice},
     kAliceSid,
     Injected{sim::Op::LookupAccountSidW, ERROR_ACCESS_DENIED},
     {kEarlierResult, kAccessDeniedText}},
    {ROW_SITE,
     "the lookup failing with a code without text",
     {kAlice},
     kAliceSid,
     Injected{sim::Op::LookupAccountSidW, kCodeWithoutText},
     {kEarlierResult, kCodeWithoutTextShown}},
    /* The platform's answers to the last two calls are ignored. */
    {ROW_SITE,
     "the result field not written",
     {kAlice},
     kAliceSid,
     Injected{sim::Op::SetWindowTextW, ERROR_INVALID_WINDOW_HANDLE},
     {kEarlierResult}},
    {ROW_SITE,
     "the SID's release failing",
     {kAlice},
     kAliceSid,
     Injected{sim::Op::LocalFree, ERROR_INVALID_HANDLE},
     {L"HOME\\alice", {}, 1}},
};

using SidToName = TranslationTest;

TEST_P(SidToName, ShowsTheAccountOrTheFailure)
{
    Press(GetParam(), TranslateSidToName);
}

INSTANTIATE_TEST_SUITE_P(Rows, SidToName, ::testing::ValuesIn(kRows), RowName());

using SidToNameLookupFailure = ProgramTest;

TEST_F(SidToNameLookupFailure, KeepsTheSidUntilTheBoxIsDismissed)
{
    sim::AddAccount(kAlice);
    sim::SetText(IDC_INPUT, L"S-1-5-21-99");
    TranslateSidToName(sim::Dialog());
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].blocksLive, 2u) << "the SID and the message text, while the box is up";
    EXPECT_EQ(sim::LiveBlocks(), 0u);
}

}  // namespace
