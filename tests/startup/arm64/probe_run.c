/* Starting the start-up probe and reading what it leaves, for the ARM64
 * driver's process-start cases. */
#include "probe_run.h"

#include "start_retry.h"

/* LENGTH counts the characters without the terminator and moves on with each one added, so calls
   chain with &&. A failure leaves the part that fitted, unterminated. */
BOOL AppendText(wchar_t *text, int capacity, int *length, const wchar_t *added)
{
    for (; *added != L'\0'; ++added) {
        if (*length >= capacity - 1)
            return FALSE;
        text[(*length)++] = *added;
    }
    text[*length] = L'\0';
    return TRUE;
}

BOOL BesideProbe(CaseRun *run, const wchar_t *probe, const wchar_t *name, wchar_t *path, int capacity)
{
    /* The index after the last backslash: 5 for C:\t\p.exe, and 0 without a backslash, which makes
       the path NAME alone. */
    int folderEnd = 0;
    for (int i = 0; probe[i] != L'\0'; ++i) {
        if (probe[i] == L'\\')
            folderEnd = i + 1;
    }
    int length = 0;
    BOOL fits = folderEnd < capacity;
    for (; fits && length < folderEnd; ++length)
        path[length] = probe[length];
    return Expect(run, fits && AppendText(path, capacity, &length, name), "the probe's path is too long");
}

BOOL StartProbe(CaseRun *run, const wchar_t *probe, const wchar_t *arguments, PROCESS_INFORMATION *started)
{
    /* CreateProcessW may write to its command line, so it gets an array and not a literal. The
       quotes keep a path with spaces one word. */
    wchar_t commandLine[3 * MAX_PATH];
    int length = 0;
    if (!Expect(run,
                AppendText(commandLine, COUNT_OF(commandLine), &length, L"\"") &&
                    AppendText(commandLine, COUNT_OF(commandLine), &length, probe) &&
                    AppendText(commandLine, COUNT_OF(commandLine), &length, L"\" ") &&
                    AppendText(commandLine, COUNT_OF(commandLine), &length, arguments),
                "the probe's command line is too long"))
        return FALSE;
    return StartProbeAs(run, probe, commandLine, 0, 0, started);
}

BOOL StartProbeAs(CaseRun *run, const wchar_t *probe, wchar_t *commandLine, DWORD startupFlags, WORD showWindow,
                  PROCESS_INFORMATION *started)
{
    STARTUPINFOW startup = {0};
    startup.cb = sizeof(startup);
    startup.dwFlags = startupFlags;
    startup.wShowWindow = showWindow;
    BOOL created = FALSE;
    for (int attempt = 1; !created; ++attempt) {
        created = CreateProcessW(probe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, started);
        /* Read at once, before the printing below can change it. */
        DWORD error = GetLastError();
        if (created || !StartMayBeRetried(error, attempt))
            break;
        Print("    the probe did not start (error 1359); trying again\n");
        PauseBeforeRetry(attempt);
    }
    if (!Expect(run, created, "cannot start the probe"))
        return FALSE;
    /* The process handle stays open for the caller, which ProbeSucceeded closes. */
    CloseHandle(started->hThread);
    started->hThread = NULL;
    return TRUE;
}

BOOL ProbeSucceeded(CaseRun *run, HANDLE process)
{
    BOOL ended =
        Expect(run, WaitForSingleObject(process, PROBE_TIMEOUT) == WAIT_OBJECT_0, "the probe did not end in time");
    /* Not 0, so that a failed query does not pass as success. */
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    /* After the exit code is read, since this would set it to 1 for a probe still running; on an
       ended one it changes nothing. */
    TerminateProcess(process, 1);
    CloseHandle(process);
    return ended && ExpectNumber(run, 0, code, "the probe's exit code");
}

int ReadSmallFile(const wchar_t *path, char *bytes, int capacity)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD read = 0;
    /* A longer file is cut without an error: ProbeGuard's 18 bytes take up to 17, one more than
       its 16 digits, which shows it a number too long. An empty file gives 0. */
    BOOL readAll = ReadFile(file, bytes, (DWORD)capacity - 1, &read, NULL);
    CloseHandle(file);
    if (!readAll)
        return -1;
    bytes[read] = '\0';
    return (int)read;
}
