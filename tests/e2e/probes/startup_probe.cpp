/* A probe built as varnel.exe is, with the same options and start-up
 * runtime, for what that runtime must do before and after the program's
 * own code:
 *
 *   startup_probe overflow-cookie LENGTH MARKER EVENT  writes LENGTH bytes
 *                                          into a 16-byte stack array
 *   startup_probe overflow-copy LENGTH MARKER EVENT    copies them into it
 *                                          with a fortified memcpy
 *   startup_probe guard FILE               writes its stack guard to FILE,
 *                                          in hex
 *   startup_probe exit                     ends at once
 *
 * Before an overflow it installs a vectored handler and an unhandled-
 * exception filter, and sets the named EVENT; whichever handler runs writes
 * its name into MARKER and ends the process with handlerExit. A failed stack
 * check must reach neither. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" uintptr_t __stack_chk_guard;

namespace {

const UINT handlerExit = 0xBAD;
const char *marker = "";

/* One function of each DLL that varnel.exe's own code imports (the runtime
 * brings kernel32 and msvcrt), so that the loader loads for this exe what it
 * loads for varnel.exe before either runs any code. None is called. */
__attribute__((used)) const void *const varnelImports[] = {
    reinterpret_cast<const void *>(DialogBoxParamW),
    reinterpret_cast<const void *>(LookupAccountNameW),
};

void HandlerRan(const char *which)
{
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(file, which, static_cast<DWORD>(strlen(which)), &written, NULL);
    CloseHandle(file);
    TerminateProcess(GetCurrentProcess(), handlerExit);
}

LONG WINAPI OnFirstChance(EXCEPTION_POINTERS *)
{
    HandlerRan("vectored handler");
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *)
{
    HandlerRan("unhandled-exception filter");
    return EXCEPTION_EXECUTE_HANDLER;
}

/* Out of line and out of the optimiser's sight, so that nothing knows the
 * size of what it fills and no fortified routine checks it. */
__attribute__((noinline, optnone)) void Fill(char *target, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        target[i] = 'A';
}

__attribute__((noinline, optnone)) void Keep(const char *) {}

__attribute__((noinline, optnone)) void OverflowCookie(size_t length)
{
    char buffer[16];
    Fill(buffer, length);
    Keep(buffer);
}

__attribute__((noinline, optnone)) void OverflowCopy(size_t length)
{
    static const char source[4096] = {'A'};
    char buffer[16];
    memcpy(buffer, source, length < sizeof(source) ? length : sizeof(source));
    Keep(buffer);
}

int Overflow(void (*overflow)(size_t), const char *length, const char *event)
{
    HANDLE overflowing = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
    if (overflowing == NULL)
        return 1;
    AddVectoredExceptionHandler(1, OnFirstChance);
    SetUnhandledExceptionFilter(OnUnhandled);
    SetEvent(overflowing);
    overflow(strtoul(length, NULL, 10));
    return 0;
}

int WriteGuard(const char *path)
{
    FILE *file = fopen(path, "w");
    if (file == NULL)
        return 1;
    fprintf(file, "%llx", static_cast<unsigned long long>(__stack_chk_guard));
    return fclose(file) == 0 ? 0 : 1;
}

}

/* The C runtime's parse of the command line, which MinGW's start-up would
 * have made; varnel.exe's start-up has none. */
struct StartupInfo {
    int newMode;
};
extern "C" int __cdecl __getmainargs(int *argc, char ***argv, char ***environment, int expandWildcards,
                                     StartupInfo *startupInfo);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    char **argv = nullptr;
    char **environment = nullptr;
    StartupInfo startupInfo = {0};
    if (__getmainargs(&argc, &argv, &environment, 0, &startupInfo) != 0)
        return 2;
    if (argc == 2 && strcmp(argv[1], "exit") == 0)
        return 0;
    if (argc == 3 && strcmp(argv[1], "guard") == 0)
        return WriteGuard(argv[2]);
    if (argc == 5) {
        marker = argv[3];
        if (strcmp(argv[1], "overflow-cookie") == 0)
            return Overflow(OverflowCookie, argv[2], argv[4]);
        if (strcmp(argv[1], "overflow-copy") == 0)
            return Overflow(OverflowCopy, argv[2], argv[4]);
    }
    return 2;
}
