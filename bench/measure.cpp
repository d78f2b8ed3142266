/* Measures one run of a program that shows the lookup dialog, for bench/run:
 *
 *   varnel_measure EXE NAME LOOKUPS TAG
 *
 * It starts EXE with TAG as its command line (the programs ignore it; under
 * Wine the program's memory is found by it), times the start until the
 * dialog is up and idle, reads the program's resident memory, looks NAME up
 * LOOKUPS times through the dialog, reads the memory again, closes it, and
 * then makes the same lookups by calling the platform directly. With LOOKUPS
 * 0 it measures the start alone, so that many runs stay cheap. Each figure
 * goes to stdout as "key value". Any failure is reported on stderr with exit
 * code 1: a figure is printed only once it has been measured. */
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <stdio.h>
#include <wchar.h>

#include "dialog_up.h"
#include "resident_memory.h"
#include "resource.h"
#include "start_retry.h"
#include "translate.h"

/* The answer is a SID string, as the program takes one in its SID field:
 * that capacity holds the longest that a SID gives. */
static const size_t answerCapacity = SID_INPUT_CAPACITY;

/* Each of these says on stderr what failed and returns false, so that a
 * measuring step can end with its failure in one line. */
static bool ReportFailure(const char *what)
{
    fprintf(stderr, "varnel_measure: %s\n", what);
    return false;
}

/* Called right after the platform call that failed. */
static bool ReportFailureWithError(const char *what)
{
    DWORD error = GetLastError();
    fprintf(stderr, "varnel_measure: %s (error %lu)\n", what, error);
    return false;
}

static LONGLONG Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static LONGLONG Elapsed(LONGLONG from, LONGLONG to, LONGLONG unitsPerSecond)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (to - from) * unitsPerSecond / frequency.QuadPart;
}

/* The dialog once it is up (dialog_up.h); NULL, said on stderr, if it does
 * not get there. */
static HWND WaitForDialogUp(const PROCESS_INFORMATION &process)
{
    HWND dialog = NULL;
    DWORD error;
    const char *failure = WaitForDialog(&process, &dialog, &error);
    if (!failure)
        return dialog;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        ReportFailureWithError(failure);
    } else {
        ReportFailure(failure);
    }
    return NULL;
}

/* What a user does: type the name, press "SID", read the answer. */
static bool LookUpThroughDialog(HWND dialog, const WCHAR *name, WCHAR *answer, size_t capacity)
{
    DWORD_PTR reply;
    return SendMessageTimeoutW(GetDlgItem(dialog, IDC_INPUT), WM_SETTEXT, 0, (LPARAM)name, SMTO_ABORTIFHUNG,
                               replyTimeout, &reply) &&
           SendMessageTimeoutW(GetDlgItem(dialog, IDC_SID), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, replyTimeout, &reply) &&
           SendMessageTimeoutW(GetDlgItem(dialog, IDC_RESULT), WM_GETTEXT, capacity, (LPARAM)answer, SMTO_ABORTIFHUNG,
                               replyTimeout, &reply);
}

/* The platform calls behind the "SID" button, with buffers of the same sizes. */
static bool LookUpDirectly(const WCHAR *name, WCHAR *answer, size_t capacity)
{
    alignas(DWORD) BYTE sid[SID_BUFFER_SIZE];
    DWORD sidSize = sizeof(sid);
    WCHAR domain[ACCOUNT_TEXT_CAPACITY];
    DWORD domainCapacity = ARRAYSIZE(domain);
    SID_NAME_USE type;
    LPWSTR sidString = NULL;
    if (!LookupAccountNameW(NULL, name, sid, &sidSize, domain, &domainCapacity, &type) ||
        !ConvertSidToStringSidW(sid, &sidString))
        return false;
    wcsncpy(answer, sidString, capacity - 1);
    answer[capacity - 1] = L'\0';
    LocalFree(sidString);
    return true;
}

/* The program's resident memory at this point, as the e2e soak judges it. */
static bool ReportResidentMemory(HANDLE process, const WCHAR *tag, const char *point)
{
    std::wstring wideTag = tag;
    std::wstring statusFile;
    unsigned long long kib = 0;
    std::string error = FindLinuxStatusFile(std::string(wideTag.begin(), wideTag.end()), statusFile);
    if (error.empty())
        error = ReadResidentKiB(process, statusFile, kib);
    if (!error.empty())
        return ReportFailure(error.c_str());
    printf("rss_%s %llu\n", point, kib);
    return true;
}

/* Starts the program; the start-up is timed from just before its creation. */
static bool Start(const WCHAR *exe, const WCHAR *tag, PROCESS_INFORMATION *process, LONGLONG *started)
{
    WCHAR commandLine[MAX_PATH + 64];
    int length = _snwprintf(commandLine, ARRAYSIZE(commandLine), L"\"%ls\" %ls", exe, tag);
    if (length < 0 || length >= (int)ARRAYSIZE(commandLine))
        return ReportFailure("the command line is too long");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    /* A start that is tried again is timed from its own try. */
    for (int attempt = 1;; attempt++) {
        *started = Now();
        if (CreateProcessW(exe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process))
            return true;
        DWORD error = GetLastError();
        if (!StartMayBeRetried(error, attempt)) {
            SetLastError(error);
            return ReportFailureWithError("cannot start the program");
        }
        fprintf(stderr,
                "varnel_measure: retry: starting the program failed with error %lu before it ran (attempt %d of %d)\n",
                error, attempt, startAttempts);
        PauseBeforeRetry(attempt);
    }
}

static bool ReportStartUp(LONGLONG started)
{
    printf("startup_us %lld\n", Elapsed(started, Now(), 1000000));
    return true;
}

/* Reports the time of one lookup through the dialog, and how many of them
 * showed the right answer: all for varnel.exe, none for the floor, which
 * leaves the result field empty. */
static bool LookUpThroughDialogRepeatedly(HWND dialog, const WCHAR *name, long lookups, const WCHAR *expected)
{
    long answered = 0;
    LONGLONG first = Now();
    for (long i = 0; i < lookups; i++) {
        WCHAR answer[answerCapacity];
        if (!LookUpThroughDialog(dialog, name, answer, ARRAYSIZE(answer)))
            return ReportFailureWithError("the dialog did not answer; is an error box up?");
        if (wcscmp(answer, expected) == 0)
            answered++;
        else if (answer[0] != L'\0')
            return ReportFailure("the dialog showed a wrong answer");
    }
    LONGLONG last = Now();
    printf("dialog_lookup_ns %lld\nanswered %ld\n", Elapsed(first, last, 1000000000) / lookups, answered);
    return true;
}

static bool Close(HWND dialog, HANDLE process)
{
    DWORD exitCode;
    if (!PostMessageW(dialog, WM_CLOSE, 0, 0) || WaitForSingleObject(process, startTimeout) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &exitCode))
        return ReportFailureWithError("the program did not close");
    return exitCode == 0 || ReportFailure("the program's exit code is not 0");
}

static bool LookUpDirectlyRepeatedly(const WCHAR *name, long lookups)
{
    LONGLONG first = Now();
    for (long i = 0; i < lookups; i++) {
        WCHAR answer[answerCapacity];
        if (!LookUpDirectly(name, answer, ARRAYSIZE(answer)))
            return ReportFailureWithError("a direct lookup failed");
    }
    LONGLONG last = Now();
    printf("direct_lookup_ns %lld\n", Elapsed(first, last, 1000000000) / lookups);
    return true;
}

static bool Measure(const WCHAR *exe, const WCHAR *name, long lookups, const WCHAR *tag)
{
    WCHAR expected[answerCapacity];
    if (lookups > 0 && !LookUpDirectly(name, expected, ARRAYSIZE(expected)))
        return ReportFailureWithError("the name does not resolve");

    PROCESS_INFORMATION process;
    LONGLONG started = 0;
    if (!Start(exe, tag, &process, &started))
        return false;
    HWND dialog = WaitForDialogUp(process);
    bool measured = dialog && ReportStartUp(started) && ReportResidentMemory(process.hProcess, tag, "started") &&
                    (lookups == 0 || (LookUpThroughDialogRepeatedly(dialog, name, lookups, expected) &&
                                      ReportResidentMemory(process.hProcess, tag, "looked-up"))) &&
                    Close(dialog, process.hProcess);
    if (!measured)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return measured && (lookups == 0 || LookUpDirectlyRepeatedly(name, lookups));
}

int main()
{
    int argc;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    WCHAR *end = NULL;
    long lookups = argv && argc == 5 ? wcstol(argv[3], &end, 10) : -1;
    if (lookups < 0 || end == argv[3] || *end != L'\0') {
        fprintf(stderr, "usage: varnel_measure EXE NAME LOOKUPS TAG\n");
        return 2;
    }
    bool measured = Measure(argv[1], argv[2], lookups, argv[4]);
    LocalFree(argv);
    return measured ? 0 : 1;
}
