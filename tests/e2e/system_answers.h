/* What the system answers when asked what the program asks it, with the same
 * calls and buffer sizes, so that the cases hold the dialog to the system's
 * own answers rather than to wording written into the driver. */
#pragma once

#include <windows.h>

#include <string>

struct SystemAnswer {
    bool succeeded;
    std::wstring result;  // what the result field must show on success
    DWORD error;          // the failing call's code otherwise
};

/* As the "SID" button asks: LookupAccountNameW, then ConvertSidToStringSidW. */
SystemAnswer SidOfName(const std::wstring &name);

/* As the "Name" button asks: ConvertStringSidToSidW, then LookupAccountSidW;
 * the result is the domain, a backslash and the name. */
SystemAnswer NameOfSid(const std::wstring &sidString);

/* The domain that the system gives for a SID, for cases about its form. */
std::wstring DomainOfSid(const std::wstring &sidString);

/* FormatMessageW as the error box asks for it; false when there is no text. */
bool SystemMessage(DWORD error, std::wstring &text);

std::wstring CurrentUserName();
