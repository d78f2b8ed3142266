/* A probe with varnel.exe's flags and load configuration but no start-up
 * runtime: its entry point is the first code of its own that runs, and it
 * writes the stack guard as it finds it there, in hex, to a file beside
 * itself named as it is with ".guard" added. What it writes is what the
 * loader made of the guard, before any runtime could seed it. */
#include <windows.h>

#include <stdint.h>

extern "C" uintptr_t __stack_chk_guard;

extern "C" void GuardAtEntry(void)
{
    uintptr_t guard = __stack_chk_guard;
    const WCHAR suffix[] = L".guard";
    WCHAR path[MAX_PATH + ARRAYSIZE(suffix)];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        ExitProcess(1);
    lstrcpyW(path + length, suffix);
    char text[2 * sizeof(guard)];
    for (size_t i = 0; i < ARRAYSIZE(text); ++i)
        text[i] = "0123456789abcdef"[(guard >> (4 * (ARRAYSIZE(text) - 1 - i))) & 0xF];
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    BOOL wrote =
        file != INVALID_HANDLE_VALUE && WriteFile(file, text, sizeof(text), &written, NULL) && written == sizeof(text);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    ExitProcess(wrote ? 0 : 1);
}
