/* The failures' texts, and the current user as the system knows them
 * without an account lookup. */
#include "answers.h"

#include <lmcons.h>
#include <sddl.h>
#define SECURITY_WIN32
#include <security.h>

#include "check.h"
#include "dialog_answers.h"
#include "under_wine.h"

// Other files see these constants only because answers.h declares them extern: a C++ const at
// namespace scope is otherwise private to its file.
const Failure noneMapped = {ERROR_NONE_MAPPED, NONE_MAPPED_WINE_TEXT, NONE_MAPPED_WINDOWS_TEXT};
const Failure invalidSid = {ERROR_INVALID_SID, INVALID_SID_WINE_TEXT, INVALID_SID_WINDOWS_TEXT};

// A new failure has to be added here too, or a check that walks this table passes it by; the count
// follows by itself.
const Failure *const everyFailure[] = {&noneMapped, &invalidSid};
const size_t failureCount = ARRAYSIZE(everyFailure);

Answer Shows(const std::wstring &result)
{
    return {true, result};
}

Answer FailsWith(const Failure &failure)
{
    return {false, UnderWine() ? failure.wineText : failure.windowsText};
}

std::wstring CurrentUserName()
{
    WCHAR name[UNLEN + 1];
    DWORD capacity = ARRAYSIZE(name);
    Require(GetUserNameW(name, &capacity) != FALSE, "GetUserNameW failed");
    return name;
}

std::wstring CurrentUserAccount()
{
    // Room for 15 characters of domain, the backslash, 256 of user name and the terminator: 273 in
    // all.
    WCHAR account[DNLEN + 1 + UNLEN + 1];
    ULONG capacity = ARRAYSIZE(account);
    Require(GetUserNameExW(NameSamCompatible, account, &capacity) != FALSE, "GetUserNameExW failed");
    return account;
}

std::wstring CurrentUserSid()
{
    HANDLE token = NULL;
    Require(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != FALSE, "OpenProcessToken failed");
    /* A TOKEN_USER and the largest SID that can follow it. */
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenUser, user, sizeof(user), &size);
    // Closed before the result is checked, so that a failed read does not leave the token open.
    CloseHandle(token);
    Require(read != FALSE, "GetTokenInformation failed");
    LPWSTR sid = NULL;
    // The SID lies inside user, so that buffer must outlive this call.
    Require(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &sid) != FALSE,
            "ConvertSidToStringSidW failed for the token's user");
    // Copied first, since LocalFree releases the characters that sid points to.
    std::wstring text = sid;
    LocalFree(sid);
    return text;
}
