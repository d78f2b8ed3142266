/* A probe built as varnel.exe is, with its load configuration, that imports
 * version.dll: a DLL of System32 that is no known DLL, so that the loader
 * looks for it where the exe's DependentLoadFlags say. It ends with 0 when
 * the version.dll that it has is System32's,
 * DEPENDENT_LOAD_PROBE_OTHER_VERSION_DLL when it is another. */
#include <windows.h>

#include <wchar.h>

#include "probe_exit_codes.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    /* A call of the import, so that the linker keeps it. */
    GetFileVersionInfoSizeW(L"", NULL);
    WCHAR system[MAX_PATH];
    UINT systemLength = GetSystemDirectoryW(system, ARRAYSIZE(system));
    WCHAR loaded[MAX_PATH];
    DWORD loadedLength = GetModuleFileNameW(GetModuleHandleW(L"version.dll"), loaded, ARRAYSIZE(loaded));
    if (systemLength == 0 || systemLength >= ARRAYSIZE(system) || loadedLength == 0 ||
        loadedLength >= ARRAYSIZE(loaded))
        return 1;
    bool fromSystem = loadedLength == systemLength + wcslen(L"\\version.dll") &&
                      _wcsnicmp(loaded, system, systemLength) == 0 &&
                      _wcsicmp(loaded + systemLength, L"\\version.dll") == 0;
    return fromSystem ? 0 : DEPENDENT_LOAD_PROBE_OTHER_VERSION_DLL;
}
