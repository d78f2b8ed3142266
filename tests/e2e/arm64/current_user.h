/* The current user as the system knows them without an account lookup, by
 * other calls than the program's, as the C++ driver asks (../answers.h):
 * no literal can name them. Each fills TEXT, of CAPACITY characters, and
 * returns whether the system answered. */
#pragma once

#include <windows.h>

/* The name, as GetUserNameW gives it. */
BOOL CurrentUserName(wchar_t *text, DWORD capacity);
/* "domain\name", as GetUserNameExW gives it. */
BOOL CurrentUserAccount(wchar_t *text, DWORD capacity);
/* The SID string of the process's token's user. */
BOOL CurrentUserSid(wchar_t *text, DWORD capacity);
