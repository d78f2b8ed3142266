/* Account name to SID, as a table: the accounts the system knows, what is
 * typed, and a failure put into the platform, against what the user sees
 * after pressing "SID". */
#include "fixture.h"

#include "translate.h"

namespace {

/* The longest name that the input holds: cut to it, a longer input finds
 * this account, and an input cut shorter or longer would not. */
const std::wstring kLongestName(NAME_INPUT_CAPACITY - 1, L'n');
const sim::Account kLongestNamed{kLongestName, L"HOME", L"S-1-5-21-7"};

const TranslationRow kRows[] = {
    {ROW_SITE, "a name alone", {kAlice}, L"alice", {}, {kAliceSid}},
    {ROW_SITE, "domain and name", {kAlice, kSystem}, L"NT AUTHORITY\\SYSTEM", {}, {L"S-1-5-18"}},
    {ROW_SITE, "case as the system matches it", {kAlice}, L"Home\\ALICE", {}, {kAliceSid}},
    {ROW_SITE, "an account of no domain", {kEveryone}, L"everyone", {}, {L"S-1-1-0"}},
    {ROW_SITE,
     "an authority past 32 bits and 15 sub-authorities",
     {{L"far", L"FAR", L"S-1-0x123456789ABC-1-2-3-4-5-6-7-8-9-10-11-12-13-14-4294967295"}},
     L"far",
     {},
     {L"S-1-0x123456789ABC-1-2-3-4-5-6-7-8-9-10-11-12-13-14-4294967295"}},
    {ROW_SITE, "a name cut to what the input holds", {kLongestNamed}, kLongestName + L"xyz", {}, {L"S-1-5-21-7"}},
    {ROW_SITE,
     "the longest domain that fits",
     {{L"fits", std::wstring(ACCOUNT_TEXT_CAPACITY - 1, L'd'), L"S-1-5-21-8"}},
     L"fits",
     {},
     {L"S-1-5-21-8"}},

    {ROW_SITE, "an empty input", {kAlice}, L"", {}, {kEarlierResult}},
    {ROW_SITE,
     "an unreadable input",
     {kAlice},
     L"alice",
     Injected{sim::Op::GetWindowTextW, ERROR_INVALID_WINDOW_HANDLE},
     {kEarlierResult}},
    {ROW_SITE, "blanks only", {kAlice}, L"   ", {}, {kEarlierResult, kNoneMappedText}},
    {ROW_SITE, "a blank before", {kAlice}, L" alice", {}, {kEarlierResult, kNoneMappedText}},
    {ROW_SITE, "a blank after", {kAlice}, L"alice ", {}, {kEarlierResult, kNoneMappedText}},
    {ROW_SITE, "an unknown account", {kAlice}, L"nobody", {}, {kEarlierResult, kNoneMappedText}},
    {ROW_SITE,
     "a domain too long for its buffer",
     {{L"toolong", std::wstring(ACCOUNT_TEXT_CAPACITY, L'd'), L"S-1-5-21-9"}},
     L"toolong",
     {},
     {kEarlierResult, kBufferTooSmallText}},
    {ROW_SITE,
     "the lookup refused",
     {kAlice},
     L"alice",
     Injected{sim::Op::LookupAccountNameW, ERROR_ACCESS_DENIED},
     {kEarlierResult, kAccessDeniedText}},
    {ROW_SITE,
     "the lookup failing with a code without text",
     {kAlice},
     L"alice",
     Injected{sim::Op::LookupAccountNameW, kCodeWithoutText},
     {kEarlierResult, kCodeWithoutTextShown}},
    {ROW_SITE,
     "the conversion out of memory",
     {kAlice},
     L"alice",
     Injected{sim::Op::ConvertSidToStringSidW, ERROR_NOT_ENOUGH_MEMORY},
     {kEarlierResult, kNotEnoughMemoryText}},
    {ROW_SITE,
     "the conversion failing with a code without text",
     {kAlice},
     L"alice",
     Injected{sim::Op::ConvertSidToStringSidW, kCodeWithoutText},
     {kEarlierResult, kCodeWithoutTextShown}},
    /* The platform's answers to the last two calls are ignored. */
    {ROW_SITE,
     "the result field not written",
     {kAlice},
     L"alice",
     Injected{sim::Op::SetWindowTextW, ERROR_INVALID_WINDOW_HANDLE},
     {kEarlierResult}},
    {ROW_SITE,
     "the SID string's release failing",
     {kAlice},
     L"alice",
     Injected{sim::Op::LocalFree, ERROR_INVALID_HANDLE},
     {kAliceSid, {}, 1}},
};

using NameToSid = TranslationTest;

TEST_P(NameToSid, ShowsTheSidOrTheFailure)
{
    Press(GetParam(), TranslateNameToSid);
}

INSTANTIATE_TEST_SUITE_P(Rows, NameToSid, ::testing::ValuesIn(kRows), RowName());

}  // namespace
