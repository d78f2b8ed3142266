/* The current user from the system's own answers. */
#include "current_user.h"

#include <sddl.h>
#define SECURITY_WIN32
#include <security.h>

BOOL CurrentUserName(wchar_t *text, DWORD capacity)
{
    /* GetUserNameW writes a length back through the pointer; that changes only this function's
       copy of the parameter. */
    return GetUserNameW(text, &capacity);
}

BOOL CurrentUserAccount(wchar_t *text, DWORD capacity)
{
    ULONG length = capacity;
    return GetUserNameExW(NameSamCompatible, text, &length);
}

BOOL CurrentUserSid(wchar_t *text, DWORD capacity)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return FALSE;
    /* A TOKEN_USER and the largest SID that can follow it. */
    union {
        /* The system writes the SID behind the TOKEN_USER and points User.Sid at it. The union
           gives the room for both and the alignment of the struct. */
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } user;
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenUser, &user, sizeof(user), &size);
    CloseHandle(token);
    LPWSTR sid = NULL;
    if (!read || !ConvertSidToStringSidW(user.user.User.Sid, &sid))
        return FALSE;
    DWORD length = 0;
    /* One place is kept for the terminator, so CAPACITY must be at least 1. */
    while (sid[length] != L'\0' && length + 1 < capacity) {
        text[length] = sid[length];
        ++length;
    }
    text[length] = L'\0';
    /* A string that was cut counts as a failure. This reads sid, so it comes before LocalFree. */
    BOOL whole = sid[length] == L'\0';
    LocalFree(sid);
    return whole;
}
