/* Restricts where the process looks for DLLs to System32, so that a DLL of
 * a system name placed beside the exe (a Downloads folder, say) is never
 * loaded into it. The dialog manager, the account services and the
 * forwarders of advapi32 load DLLs that are not known DLLs, and those would
 * otherwise be looked for in the exe's folder first.
 * SetDefaultDllDirectories exists from Windows 8, and on Windows 7 with
 * KB2533623; it is looked up rather than imported so that an older Windows
 * still starts the exe, only without the restriction. */
#include <windows.h>

#include "startup.h"

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD);

int RestrictDllSearchToSystem32(void)
{
    /* kernel32 is in every process before its first instruction runs. */
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories =
        (SetDefaultDllDirectoriesFunction)LoadedFunction(L"kernel32.dll", "SetDefaultDllDirectories");
    return setDefaultDllDirectories != NULL && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
