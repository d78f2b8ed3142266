/* Measures one start of a program that shows the lookup dialog, for
 * bench/run --arm64, as varnel_measure does on x64 and x86 (bench/measure.cpp)
 * but with no C runtime, which Debian does not have for ARM64:
 *
 *   varnel_measure EXE
 *
 * It starts EXE, times the start until the dialog is up, drawn and idle,
 * closes it, and prints "startup_us VALUE". Any failure is reported on
 * stderr with exit code 1, and no figure is printed. */
#include <windows.h>

#include "dialog_up.h"
#include "start_retry.h"

static void Write(DWORD stream, const char *text)
{
    DWORD length = 0;
    while (text[length] != '\0')
        ++length;
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), text, length, &written, NULL);
}

/* VALUE in decimal, in the caller's buffer of at least 24 characters. */
static const char *Decimal(unsigned long long value, char *digits)
{
    int start = 23;
    digits[start] = '\0';
    do {
        digits[--start] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return digits + start;
}

/* Says on stderr what failed, with the platform's error where it is one,
 * and returns FALSE, so that a step can end with its failure in one line. */
static BOOL ReportFailure(const char *what, DWORD error)
{
    char digits[24];
    Write(STD_ERROR_HANDLE, "varnel_measure: ");
    Write(STD_ERROR_HANDLE, what);
    if (error != ERROR_SUCCESS) {
        Write(STD_ERROR_HANDLE, " (error ");
        Write(STD_ERROR_HANDLE, Decimal(error, digits));
        Write(STD_ERROR_HANDLE, ")");
    }
    Write(STD_ERROR_HANDLE, "\n");
    return FALSE;
}

static LONGLONG Now(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

/* Starts EXE (its command line is its own name, quoted); the start-up is
 * timed from just before the try that succeeds. */
static BOOL Start(WCHAR *exe, PROCESS_INFORMATION *process, LONGLONG *started)
{
    WCHAR commandLine[MAX_PATH + 3];
    int length = 0;
    commandLine[length++] = L'"';
    for (const WCHAR *c = exe; *c != L'\0'; ++c) {
        if (length >= (int)ARRAYSIZE(commandLine) - 2)
            return ReportFailure("the program's path is too long", ERROR_SUCCESS);
        commandLine[length++] = *c;
    }
    commandLine[length++] = L'"';
    commandLine[length] = L'\0';
    STARTUPINFOW startup = {0};
    startup.cb = sizeof(startup);
    for (int attempt = 1;; attempt++) {
        *started = Now();
        if (CreateProcessW(exe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process))
            return TRUE;
        DWORD error = GetLastError();
        if (!StartMayBeRetried(error, attempt))
            return ReportFailure("cannot start the program", error);
        ReportFailure("retry: starting the program failed before it ran", error);
        PauseBeforeRetry(attempt);
    }
}

static BOOL Close(HWND dialog, HANDLE process)
{
    DWORD exitCode;
    if (!PostMessageW(dialog, WM_CLOSE, 0, 0) || WaitForSingleObject(process, startTimeout) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &exitCode))
        return ReportFailure("the program did not close", GetLastError());
    return exitCode == 0 || ReportFailure("the program's exit code is not 0", ERROR_SUCCESS);
}

static BOOL Measure(WCHAR *exe)
{
    PROCESS_INFORMATION process;
    LONGLONG started = 0;
    if (!Start(exe, &process, &started))
        return FALSE;
    HWND dialog = NULL;
    DWORD error;
    const char *failure = WaitForDialog(&process, &dialog, &error);
    LONGLONG up = Now();
    BOOL measured = (!failure || ReportFailure(failure, error)) && Close(dialog, process.hProcess);
    if (!measured)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (measured) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        char digits[24];
        Write(STD_OUTPUT_HANDLE, "startup_us ");
        Write(STD_OUTPUT_HANDLE, Decimal((unsigned long long)((up - started) * 1000000 / frequency.QuadPart), digits));
        Write(STD_OUTPUT_HANDLE, "\n");
    }
    return measured;
}

/* The command line's one argument, after the program's own name, which may
 * be quoted; NULL where there is none. */
static WCHAR *Argument(WCHAR *commandLine)
{
    WCHAR *c = commandLine;
    if (*c == L'"') {
        for (++c; *c != L'\0' && *c != L'"'; ++c) {
        }
        if (*c == L'"')
            ++c;
    } else {
        while (*c != L'\0' && *c != L' ' && *c != L'\t')
            ++c;
    }
    while (*c == L' ' || *c == L'\t')
        ++c;
    return *c == L'\0' ? NULL : c;
}

void MeasureStart(void)
{
    WCHAR *exe = Argument(GetCommandLineW());
    if (!exe) {
        Write(STD_ERROR_HANDLE, "usage: varnel_measure EXE\n");
        ExitProcess(2);
    }
    ExitProcess(Measure(exe) ? 0 : 1);
}
