/* The start-up probe of ARM64, in C with nothing but the start-up runtime,
 * since Debian has no C or C++ runtime for Windows on ARM64 to build the
 * x64 and x86 probe (../probes/startup_probe.cpp) with. Built as
 * varnel.exe is, with the same options and runtime, for what that runtime
 * must do before and after the program's own code:
 *
 *   startup_probe stack-cookie MARKER EVENT
 *                          installs a vectored handler and an
 *                          unhandled-exception filter, sets the named
 *                          EVENT, and fills a 16-byte stack array through
 *                          its guard; whichever handler runs writes its
 *                          name into MARKER and ends the process with
 *                          STARTUP_PROBE_HANDLER_RAN. The failed check must
 *                          reach neither, nor return to the probe.
 *   startup_probe guard FILE
 *                          writes its stack guard to FILE, in hex
 *
 * Paths are taken up to the next space: the driver's hold none. */
#include <windows.h>

#include <stdint.h>

#include "../probes/probe_exit_codes.h"

extern uintptr_t __stack_chk_guard;

/* The words of WinMain's command line, each cut at MAX_PATH. */
typedef struct {
    char text[3][MAX_PATH];
    int count;
} Words;

/* No runtime provides the memset and memcpy that zeroing or returning the
 * buffers would take. */
static void SplitWords(const char *line, Words *words)
{
    words->count = 0;
    while (*line != '\0' && words->count < (int)ARRAYSIZE(words->text)) {
        while (*line == ' ')
            ++line;
        if (*line == '\0')
            break;
        char *word = words->text[words->count++];
        int length = 0;
        for (; *line != '\0' && *line != ' '; ++line) {
            if (length < MAX_PATH - 1)
                word[length++] = *line;
        }
        word[length] = '\0';
    }
}

static BOOL IsWord(const char *word, const char *name)
{
    while (*word != '\0' && *word == *name) {
        ++word;
        ++name;
    }
    return *word == *name;
}

static DWORD LengthOf(const char *text)
{
    DWORD length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

static BOOL WriteWholeFile(const char *path, const char *text)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    BOOL wrote = WriteFile(file, text, LengthOf(text), &written, NULL) && written == LengthOf(text);
    return CloseHandle(file) && wrote;
}

/* Where a handler finds the marker's path: it has no argument to be told
 * it by. */
#define MARKER_VARIABLE "VARNEL_PROBE_MARKER"

static void HandlerRan(const char *which)
{
    char marker[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(MARKER_VARIABLE, marker, ARRAYSIZE(marker));
    if (length > 0 && length < ARRAYSIZE(marker))
        WriteWholeFile(marker, which);
    TerminateProcess(GetCurrentProcess(), STARTUP_PROBE_HANDLER_RAN);
}

static LONG WINAPI OnFirstChance(EXCEPTION_POINTERS *exception)
{
    (void)exception;
    HandlerRan("vectored handler");
    return EXCEPTION_CONTINUE_SEARCH;
}

static LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *exception)
{
    (void)exception;
    HandlerRan("unhandled-exception filter");
    return EXCEPTION_EXECUTE_HANDLER;
}

/* The stack array and the guard right above it, and not what lies above
 * that: a failure routine that returned would come back to the probe,
 * which then ends with STARTUP_PROBE_SURVIVED_FAULT. */
#define ARRAY_LENGTH    16
#define OVERFLOW_LENGTH (ARRAY_LENGTH + sizeof(uintptr_t))

/* Out of line and out of the optimiser's sight, so that nothing knows the
 * size of what it fills. */
__attribute__((noinline, optnone)) static void Fill(char *target, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        target[i] = 'A';
}

__attribute__((noinline, optnone)) static void Keep(const char *buffer)
{
    (void)buffer;
}

__attribute__((noinline, optnone)) static void OverflowCookie(void)
{
    char buffer[ARRAY_LENGTH];
    Fill(buffer, OVERFLOW_LENGTH);
    Keep(buffer);
}

static int Cause(void (*fault)(void), const char *marker, const char *event)
{
    HANDLE faulting = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
    if (faulting == NULL || !SetEnvironmentVariableA(MARKER_VARIABLE, marker))
        return 1;
    AddVectoredExceptionHandler(1, OnFirstChance);
    SetUnhandledExceptionFilter(OnUnhandled);
    SetEvent(faulting);
    fault();
    return STARTUP_PROBE_SURVIVED_FAULT;
}

static int WriteGuard(const char *path)
{
    char hex[2 * sizeof(uintptr_t) + 1];
    int length = 0;
    BOOL leading = TRUE;
    for (int shift = 8 * (int)sizeof(uintptr_t) - 4; shift >= 0; shift -= 4) {
        unsigned digit = (unsigned)(__stack_chk_guard >> shift) & 0xF;
        if (leading && digit == 0 && shift != 0)
            continue;
        leading = FALSE;
        hex[length++] = "0123456789abcdef"[digit];
    }
    hex[length] = '\0';
    return WriteWholeFile(path, hex) ? 0 : 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)show;
    Words words;
    SplitWords(commandLine, &words);
    if (words.count == 2 && IsWord(words.text[0], "guard"))
        return WriteGuard(words.text[1]);
    if (words.count == 3 && IsWord(words.text[0], "stack-cookie"))
        return Cause(OverflowCookie, words.text[1], words.text[2]);
    return 2;
}
