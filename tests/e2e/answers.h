/* What the dialog must show, written out rather than asked of the system
 * with the program's own calls: an oracle that repeats the program passes
 * the program's faults. The answers are those of the accounts that Windows
 * and Wine both define, as an English Windows and Wine 8 name them; only the
 * current user, whom no literal can name, is asked of the system, by other
 * calls than the program's. */
#pragma once

#include <windows.h>

#include <string>

/* What a lookup shows: the text of the result field on success, otherwise
 * the one error box's text. */
struct Answer {
    bool succeeded;
    std::wstring text;
};

Answer Shows(const std::wstring &result);

/* The system's text for a failure's code, which Wine words its own way. */
struct Failure {
    DWORD code;
    const wchar_t *wineText;
    const wchar_t *windowsText;
};

/* ERROR_NONE_MAPPED (1332): an account name or SID that the system does not know. */
extern const Failure noneMapped;
/* ERROR_INVALID_SID (1337): text that is no SID string. */
extern const Failure invalidSid;

/* Every failure above, for the check of each Windows text against Windows. */
extern const Failure *const everyFailure[];
extern const size_t failureCount;

Answer FailsWith(const Failure &failure);

/* The current user's name, as GetUserNameW gives it. */
std::wstring CurrentUserName();
/* The current user as "domain\name", as GetUserNameExW gives it. */
std::wstring CurrentUserAccount();
/* The current user's SID string, from the process's token. */
std::wstring CurrentUserSid();
