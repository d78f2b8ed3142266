/* The account services (advapi32): a local system that knows the accounts a
 * test has added, looked up by name or by SID, and the conversions between a
 * SID and its string form. SIDs have the real binary layout: revision,
 * sub-authority count, a 6-byte big-endian identifier authority, then 32-bit
 * little-endian sub-authorities. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "state.h"

namespace sim::detail {

namespace {

// Answers the four account calls of the Windows API from the accounts held in state(). Names are
// compared as text, while SIDs are compared in binary, so ParseSidString and FormatSid carry the
// translation between a SID's two forms. AddAccount must come before the lookups and admits only
// accounts whose SID string parses, which lets the lookups use the parsed bytes without testing
// them again. A lookup that is given too little room fails and reports the sizes it needs, and the
// caller then asks again with larger buffers. The two conversions instead hand over a block that
// the caller must release with LocalFree.
constexpr BYTE kSidRevision = 1;
constexpr std::size_t kSidHeaderBytes = 8;
constexpr uint64_t kMaxAuthority = (uint64_t(1) << 48) - 1;

/* Reads the decimal or (with hex) 0x-prefixed number at text[pos], no
 * greater than limit, and moves pos past it. */
std::optional<uint64_t> ReadNumber(const std::wstring &text, std::size_t &pos, uint64_t limit, bool hexAllowed)
{
    // The 0x prefix counts only where hexAllowed is set, which ParseSidString does for the
    // authority alone. Elsewhere "0x5" reads as 0 and stops at the x, which the caller then
    // refuses as a missing dash.
    unsigned base = 10;
    if (hexAllowed && pos + 1 < text.size() && text[pos] == L'0' && (text[pos + 1] == L'x' || text[pos + 1] == L'X')) {
        base = 16;
        pos += 2;
    }
    std::size_t start = pos;
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        wchar_t c = text[pos];
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            break;
        // Tests before multiplying, so value never passes limit or wraps. With limit 255 and value
        // 25, digit 5 gives (255 - 5) / 10 = 25 and is accepted, while digit 6 gives 249 / 10 = 24
        // and is refused. The subtraction cannot go below zero, since the callers' smallest limit
        // is 255 and a digit is at most 15.
        if (value > (limit - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    // No digit was read: the text ended, another character stood there, or nothing followed a 0x
    // prefix. This is also what refuses a trailing dash, as in "S-1-5-".
    if (pos == start)
        return std::nullopt;
    return value;
}

bool SameText(const std::wstring &a, const std::wstring &b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // Case is folded one character at a time, so texts of different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

const Account *AccountWithSid(const BYTE *sid, std::size_t length)
{
    for (const Account &account : state().accounts) {
        // Comparing bytes makes different spellings of one SID equal: "S-1-0x5-18" finds an
        // account added as "S-1-5-18".
        std::vector<BYTE> bytes = *ParseSidString(account.sid);
        if (bytes.size() == length && std::memcmp(bytes.data(), sid, length) == 0)
            return &account;
    }
    return NULL;
}

/* The program asks the local system alone, by passing no system name; the
 * simulated system answers any name as a computer that cannot be reached. */
std::optional<DWORD> SystemNameError(LPCWSTR systemName)
{
    if (systemName != NULL)
        return RPC_S_SERVER_UNAVAILABLE;
    return std::nullopt;
}

/* Windows reads a SID's sub-authorities as DWORDs. */
void CheckAlignment(const void *sid, sim::Op op)
{
    if (sid != NULL && reinterpret_cast<std::uintptr_t>(sid) % alignof(DWORD) != 0)
        AddViolation(std::string(sim::OpName(op)) + ": the SID buffer is not aligned for DWORDs");
}

/* The caller's buffers are written over to the full size it gave, so that a
 * size larger than the real buffer shows up under AddressSanitizer. */
void MarkBuffer(void *buffer, std::size_t bytes)
{
    if (buffer != NULL)
        std::memset(buffer, 0xA5, bytes);
}

void CopyText(LPWSTR buffer, const std::wstring &text)
{
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
}

}  // namespace

// Gives the binary SID, or nothing if any part of the text is malformed. "S-1-5-32" becomes 12
// bytes: 1, 1, then 0 0 0 0 0 5 for the authority, then 32 0 0 0. A SID without sub-authorities,
// such as "S-1-5", is accepted and takes 8 bytes.
std::optional<std::vector<BYTE>> ParseSidString(const std::wstring &text)
{
    if (text.size() < 2 || (text[0] != L'S' && text[0] != L's') || text[1] != L'-')
        return std::nullopt;
    std::size_t pos = 2;
    std::optional<uint64_t> revision = ReadNumber(text, pos, 0xFF, false);
    if (!revision || *revision != kSidRevision || pos >= text.size() || text[pos] != L'-')
        return std::nullopt;
    ++pos;
    std::optional<uint64_t> authority = ReadNumber(text, pos, kMaxAuthority, true);
    if (!authority)
        return std::nullopt;
    std::vector<uint64_t> subAuthorities;
    // Runs until the text is used up, so anything left over after a number is an error and not
    // ignored. The limit is tested before another number is read, which also keeps the count
    // within the single byte that stores it.
    while (pos < text.size()) {
        if (text[pos] != L'-' || subAuthorities.size() == kMaxSubAuthorities)
            return std::nullopt;
        ++pos;
        std::optional<uint64_t> sub = ReadNumber(text, pos, 0xFFFFFFFFu, false);
        if (!sub)
            return std::nullopt;
        subAuthorities.push_back(*sub);
    }

    std::vector<BYTE> sid;
    sid.push_back(kSidRevision);
    sid.push_back((BYTE)subAuthorities.size());
    for (int shift = 40; shift >= 0; shift -= 8)
        sid.push_back((BYTE)(*authority >> shift));
    for (uint64_t sub : subAuthorities) {
        for (int shift = 0; shift < 32; shift += 8)
            sid.push_back((BYTE)(sub >> shift));
    }
    return sid;
}

// Returns 0 for a SID that cannot be used, and otherwise its full length from the count in its
// second byte: two sub-authorities give 8 + 4 * 2 = 16. It reads only the first two bytes, so the
// caller must still supply a buffer as long as the count claims.
std::size_t ValidSidLength(const BYTE *sid)
{
    if (sid == NULL || sid[0] != kSidRevision || sid[1] > kMaxSubAuthorities)
        return 0;
    return kSidHeaderBytes + 4 * std::size_t(sid[1]);
}

// Trusts the count byte and reads that many sub-authorities, so sid must point to a complete SID;
// the conversion service calls ValidSidLength first.
std::wstring FormatSid(const BYTE *sid)
{
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = (authority << 8) | sid[i];
    wchar_t part[32];
    std::swprintf(part, 32, L"S-%u-", unsigned(sid[0]));
    std::wstring text = part;
    // An authority that fits 32 bits is written in decimal, so 5 gives "S-1-5". A larger one takes
    // twelve hex digits: 4294967296 gives "0x000100000000", which ParseSidString reads back to the
    // same value.
    if (authority <= 0xFFFFFFFFu)
        std::swprintf(part, 32, L"%llu", (unsigned long long)authority);
    else
        std::swprintf(part, 32, L"0x%012llX", (unsigned long long)authority);
    text += part;
    for (int i = 0; i < sid[1]; ++i) {
        const BYTE *sub = sid + kSidHeaderBytes + 4 * i;
        // The top byte is widened before the shift. As a plain int, a byte of 0x80 or more would
        // be shifted into the sign bit, and a 64-bit unsigned long would then hold a wrong,
        // sign-extended value.
        unsigned long value = sub[0] | (sub[1] << 8) | (sub[2] << 16) | ((unsigned long)sub[3] << 24);
        std::swprintf(part, 32, L"-%lu", value);
        text += part;
    }
    return text;
}

}  // namespace sim::detail

using namespace sim::detail;

BOOL WINAPI LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, DWORD *sidSize, LPWSTR domain,
                               DWORD *domainCapacity, SID_NAME_USE *type)
{
    CallRecord call(sim::Op::LookupAccountNameW);
    // The arguments are recorded before anything else, because the sizes are overwritten further
    // down and the log must show what the caller passed.
    if (accountName != NULL)
        call->text = accountName;
    if (sidSize != NULL)
        call->sidBytes = *sidSize;
    if (domainCapacity != NULL)
        call->domainCharacters = *domainCapacity;
    call->sid = sid;
    if (accountName == NULL || sidSize == NULL || domainCapacity == NULL || type == NULL) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CheckAlignment(sid, sim::Op::LookupAccountNameW);
    // The marking precedes every later failure, injected ones included, so even a call that fails
    // exposes an overstated size. It must follow the null checks, since it reads both sizes.
    MarkBuffer(sid, *sidSize);
    MarkBuffer(domain, *domainCapacity * sizeof(WCHAR));
    // An injected failure is decided before the search, so its code takes precedence over an
    // unknown name or a short buffer.
    if (call.FailAsInjected())
        return FALSE;

    std::optional<DWORD> error = SystemNameError(systemName);
    const sim::Account *account = error ? NULL : sim::AccountNamed(accountName);
    if (!error && account == NULL)
        error = ERROR_NONE_MAPPED;
    if (error) {
        call.Fail(*error);
        return FALSE;
    }

    std::vector<BYTE> bytes = *ParseSidString(account->sid);
    DWORD sidNeeded = (DWORD)bytes.size();
    // Includes the terminator, unlike the size reported on success. For the domain "BUILTIN" a
    // short buffer is answered with 8, and a call that succeeds reports 7.
    DWORD domainNeeded = (DWORD)account->domain.size() + 1;
    // One missing or short buffer fails the whole call, and both needed sizes are returned, so a
    // single retry is enough. Neither the SID nor the domain is copied in that case.
    if (sid == NULL || domain == NULL || *sidSize < sidNeeded || *domainCapacity < domainNeeded) {
        *sidSize = sidNeeded;
        *domainCapacity = domainNeeded;
        call.Fail(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    CopyText(domain, account->domain);
    *sidSize = sidNeeded;
    *domainCapacity = domainNeeded - 1;
    *type = account->type;
    return TRUE;
}

BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, DWORD *nameCapacity, LPWSTR domain,
                              DWORD *domainCapacity, SID_NAME_USE *type)
{
    CallRecord call(sim::Op::LookupAccountSidW);
    call->sid = sid;
    if (nameCapacity != NULL)
        call->nameCharacters = *nameCapacity;
    if (domainCapacity != NULL)
        call->domainCharacters = *domainCapacity;
    if (nameCapacity == NULL || domainCapacity == NULL || type == NULL) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CheckAlignment(sid, sim::Op::LookupAccountSidW);
    MarkBuffer(name, *nameCapacity * sizeof(WCHAR));
    MarkBuffer(domain, *domainCapacity * sizeof(WCHAR));
    // A null SID is not caught by the parameter test above but here, where its length comes out as
    // 0. Since this precedes the injection, a bad SID reports ERROR_INVALID_SID even when a
    // failure was planned for the call.
    std::size_t length = ValidSidLength((const BYTE *)sid);
    if (length == 0) {
        call.Fail(ERROR_INVALID_SID);
        return FALSE;
    }
    if (call.FailAsInjected())
        return FALSE;

    std::optional<DWORD> error = SystemNameError(systemName);
    const sim::Account *account = error ? NULL : AccountWithSid((const BYTE *)sid, length);
    if (!error && account == NULL)
        error = ERROR_NONE_MAPPED;
    if (error) {
        call.Fail(*error);
        return FALSE;
    }

    DWORD nameNeeded = (DWORD)account->name.size() + 1;
    DWORD domainNeeded = (DWORD)account->domain.size() + 1;
    // The name and the domain are judged together, as in LookupAccountNameW: if only one is short,
    // neither is copied and both sizes are set.
    if (name == NULL || domain == NULL || *nameCapacity < nameNeeded || *domainCapacity < domainNeeded) {
        *nameCapacity = nameNeeded;
        *domainCapacity = domainNeeded;
        call.Fail(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    CopyText(name, account->name);
    CopyText(domain, account->domain);
    *nameCapacity = nameNeeded - 1;
    *domainCapacity = domainNeeded - 1;
    *type = account->type;
    return TRUE;
}

BOOL WINAPI ConvertSidToStringSidW(PSID sid, LPWSTR *sidString)
{
    CallRecord call(sim::Op::ConvertSidToStringSidW);
    call->sid = sid;
    if (sid == NULL || sidString == NULL) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CheckAlignment(sid, sim::Op::ConvertSidToStringSidW);
    if (ValidSidLength((const BYTE *)sid) == 0) {
        call.Fail(ERROR_INVALID_SID);
        return FALSE;
    }
    if (call.FailAsInjected())
        return FALSE;

    std::wstring text = FormatSid((const BYTE *)sid);
    // Room for the terminator is added before scaling to bytes: "S-1-5-18" has 8 characters and
    // needs 9 * sizeof(WCHAR). On the failing paths above nothing is allocated and the caller's
    // pointer is left as it was.
    LPWSTR block = (LPWSTR)AllocateBlock((text.size() + 1) * sizeof(WCHAR));
    CopyText(block, text);
    *sidString = block;
    call->text = text;
    call->block = block;
    return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR sidString, PSID *sid)
{
    CallRecord call(sim::Op::ConvertStringSidToSidW);
    if (sidString != NULL)
        call->text = sidString;
    if (sidString == NULL || sid == NULL) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Parsing comes before the injection, so malformed text keeps its own error code and a planned
    // failure shows only on text that would have converted.
    std::optional<std::vector<BYTE>> bytes = ParseSidString(sidString);
    if (!bytes) {
        call.Fail(ERROR_INVALID_SID);
        return FALSE;
    }
    if (call.FailAsInjected())
        return FALSE;

    void *block = AllocateBlock(bytes->size());
    std::memcpy(block, bytes->data(), bytes->size());
    *sid = block;
    call->block = block;
    return TRUE;
}

namespace sim {

void AddAccount(const Account &account)
{
    if (!ParseSidString(account.sid)) {
        std::fprintf(stderr, "sim::AddAccount: \"%ls\" is not a SID string\n", account.sid.c_str());
        std::abort();
    }
    state().accounts.push_back(account);
}

// Accepts the bare name or "domain\name", ignoring case. When several accounts share a name, the
// one added first is returned, and NULL means none matches.
const Account *AccountNamed(const std::wstring &name)
{
    for (const Account &account : state().accounts) {
        if (SameText(name, account.name) || SameText(name, account.domain + L"\\" + account.name))
            return &account;
    }
    return NULL;
}

const Account *AccountWithSid(const std::wstring &sidString)
{
    std::optional<std::vector<BYTE>> sid = ParseSidString(sidString);
    // The detail qualifier is needed: inside namespace sim an unqualified call would find only the
    // one-argument function and not compile.
    return sid ? detail::AccountWithSid(sid->data(), sid->size()) : NULL;
}

// Malformed text gives an empty vector, which no valid SID can produce.
std::vector<BYTE> SidBytes(const std::wstring &sidString)
{
    return ParseSidString(sidString).value_or(std::vector<BYTE>());
}

std::wstring SidString(const std::vector<BYTE> &sid)
{
    return FormatSid(sid.data());
}

}  // namespace sim
