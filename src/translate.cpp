/* Account name to SID, and SID to account name, both by the local system's
 * account services. Every failure is read from GetLastError on the line after
 * the call that failed, before any other platform call can overwrite it, and
 * every block the platform allocates is released on the path that got it. */
#include "translate.h"

#include <wchar.h>

#include "error_box.h"
#include "resource.h"

void TranslateNameToSid(HWND dialog)
{
    WCHAR name[NAME_INPUT_CAPACITY];
    GetWindowTextW(GetDlgItem(dialog, IDC_INPUT), name, ARRAYSIZE(name));
    if (wcslen(name) == 0)
        return;

    /* A SID is read in DWORD-sized parts, so its buffer is aligned for them. */
    alignas(DWORD) BYTE sid[SID_BUFFER_SIZE];
    DWORD sidSize = sizeof(sid);
    WCHAR domain[ACCOUNT_TEXT_CAPACITY];
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    if (!LookupAccountNameW(NULL, name, sid, &sidSize, domain, &domainCapacity, &type)) {
        DWORD error = GetLastError();
        ShowErrorBox(dialog, error);
        return;
    }

    LPWSTR sidString = NULL;
    if (!ConvertSidToStringSidW(sid, &sidString)) {
        DWORD error = GetLastError();
        ShowErrorBox(dialog, error);
        return;
    }
    SetWindowTextW(GetDlgItem(dialog, IDC_RESULT), sidString);
    LocalFree(sidString);
}

void TranslateSidToName(HWND dialog)
{
    WCHAR sidString[SID_INPUT_CAPACITY];
    GetWindowTextW(GetDlgItem(dialog, IDC_INPUT), sidString, ARRAYSIZE(sidString));
    if (wcslen(sidString) == 0)
        return;

    PSID sid = NULL;
    if (!ConvertStringSidToSidW(sidString, &sid)) {
        DWORD error = GetLastError();
        ShowErrorBox(dialog, error);
        return;
    }

    WCHAR name[ACCOUNT_TEXT_CAPACITY];
    DWORD nameCapacity = ARRAYSIZE(name);
    WCHAR domain[ACCOUNT_TEXT_CAPACITY];
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    if (!LookupAccountSidW(NULL, sid, name, &nameCapacity, domain, &domainCapacity, &type)) {
        DWORD error = GetLastError();
        ShowErrorBox(dialog, error);
        LocalFree(sid);
        return;
    }

    /* Holds the longest domain and name that the lookup can give (255 each),
     * the backslash between them and the terminator. */
    WCHAR result[ARRAYSIZE(domain) - 1 + 1 + ARRAYSIZE(name) - 1 + 1];
    wmemset(result, L'\0', ARRAYSIZE(result));
    wsprintfW(result, L"%s", domain);
    wcsncat(result, L"\\", ARRAYSIZE(result) - wcslen(result) - 1);
    wcsncat(result, name, ARRAYSIZE(result) - wcslen(result) - 1);
    SetWindowTextW(GetDlgItem(dialog, IDC_RESULT), result);
    LocalFree(sid);
}
