/* Restricts where the process looks for DLLs to System32, so that a DLL of
 * a system name placed beside the exe is never loaded into it; the call is
 * looked up rather than imported, so that a Windows without it still starts
 * the exe. Why, and which Windows have it: docs/startup.md, step 1. */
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
