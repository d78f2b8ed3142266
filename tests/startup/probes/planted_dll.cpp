/* The DLL that the planting cases put beside an exe under the name of a DLL
 * that the exe loads. Loaded, it leaves a marker beside itself, named as it
 * is with ".loaded" added, and refuses to stay. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    const WCHAR suffix[] = L".loaded";
    WCHAR path[MAX_PATH + ARRAYSIZE(suffix)];
    DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        lstrcpyW(path + length, suffix);
        CloseHandle(CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    }
    return FALSE;
}
