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

/* A failure's code and the system's text for it, which Wine words its own way. */
struct Failure {
    DWORD code;
    const wchar_t *wineText;
    const wchar_t *windowsText;
};

/* An account name or SID that the system does not know. */
extern const Failure noneMapped;
/* Text that is no SID string. */
extern const Failure invalidSid;

Answer FailsWith(const Failure &failure);

/* The current user as GetUserNameW names them, as "domain\name", and their
 * SID as the process's token holds it. */
std::wstring CurrentUserName();
std::wstring CurrentUserAccount();
std::wstring CurrentUserSid();
