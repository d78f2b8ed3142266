/* The system's answers, asked with the same capacities as the program uses,
 * so that a name or domain too long for the program's buffers fails here too. */
#include "system_answers.h"

#include <sddl.h>

#include "check.h"

namespace {

// The error has meaning only when succeeded is false, and the names only when it is true.
struct AccountOfSid {
    bool succeeded;
    DWORD error;
    std::wstring domain;
    std::wstring name;
};

AccountOfSid LookUpSid(const std::wstring &sidString)
{
    PSID sid = NULL;
    if (!ConvertStringSidToSidW(sidString.c_str(), &sid))
        return {false, GetLastError(), L"", L""};
    WCHAR name[256];
    // Capacities go in as counts of characters, terminator included, and the lookup overwrites
    // them.
    DWORD nameCapacity = ARRAYSIZE(name);
    WCHAR domain[256];
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    BOOL found = LookupAccountSidW(NULL, sid, name, &nameCapacity, domain, &domainCapacity, &type);
    // Read before LocalFree, which may change the last error. The value is used only when the
    // lookup has failed.
    DWORD error = GetLastError();
    LocalFree(sid);
    if (!found)
        return {false, error, L"", L""};
    return {true, 0, domain, name};
}

}

SystemAnswer SidOfName(const std::wstring &name)
{
    BYTE sid[256];
    // The SID's size is in bytes, unlike the domain's capacity, which is in characters.
    DWORD sidSize = sizeof(sid);
    WCHAR domain[256];
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    // The lookup fills in the domain and the type as well, but the answer leaves both out.
    if (!LookupAccountNameW(NULL, name.c_str(), sid, &sidSize, domain, &domainCapacity, &type))
        return {false, L"", GetLastError()};
    LPWSTR sidString = NULL;
    if (!ConvertSidToStringSidW(sid, &sidString))
        return {false, L"", GetLastError()};
    std::wstring result = sidString;
    LocalFree(sidString);
    return {true, result, 0};
}

SystemAnswer NameOfSid(const std::wstring &sidString)
{
    AccountOfSid account = LookUpSid(sidString);
    if (!account.succeeded)
        return {false, L"", account.error};
    // The backslash is added even when the domain is empty, so S-1-1-0 gives \Everyone.
    return {true, account.domain + L"\\" + account.name, 0};
}

std::wstring DomainOfSid(const std::wstring &sidString)
{
    AccountOfSid account = LookUpSid(sidString);
    Require(account.succeeded, "the system does not resolve " + Shown(sidString));
    return account.domain;
}

bool SystemMessage(DWORD error, std::wstring &text)
{
    LPWSTR message = NULL;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in message, hence the
    // cast of that pointer's address and the LocalFree below. IGNORE_INSERTS leaves placeholders
    // such as %1 as they are, since no arguments are passed for them.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_FROM_SYSTEM,
                                  NULL, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPWSTR>(&message), 0, NULL);
    // On failure text keeps what it held before.
    if (length == 0)
        return false;
    // The text is taken as the system gives it, including any line break at its end.
    text.assign(message, length);
    LocalFree(message);
    return true;
}

std::wstring CurrentUserName()
{
    WCHAR name[256];
    DWORD capacity = ARRAYSIZE(name);
    Require(GetUserNameW(name, &capacity) != FALSE, "GetUserNameW failed");
    return name;
}
