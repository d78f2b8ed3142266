/* A failed stack check or guarded call ends the process at once, by
 * fast-fail (brk #0xF003) with STATUS_STACK_BUFFER_OVERRUN as its exit code,
 * with no handler of its own run, nothing returned to, and no window or
 * debugger left: the C++ driver's process-start-faults cases
 * (../cases_process_start_faults.cpp) that the ARM64 probe ports. */
#include "cases.h"
#include "probe_run.h"
#include "varnel_dialog.h"

#include <tlhelp32.h>

#include "../crash_debuggers.h"
#include "../probes/probe_exit_codes.h"

/* How long the probe may take to end once it has set its event: what a
 * fast-fail takes, with room for a busy machine, and far less than a
 * debugger or a box would. */
#define FAILURE_TIMEOUT 1000
/* How long the screen is watched once the probe has ended: a debugger that
 * Wine starts for an unhandled exception shows its box after the process
 * has gone. */
#define BOX_TIMEOUT 300

/* What is on the screen that a crash could leave there, as the case first
 * saw it and with each thing that it has reported since: the visible
 * top-level windows of every process, and the debuggers' processes. One
 * that does not fit is never reported, and the case fails for it. */
typedef struct {
    ULONG_PTR ids[32];
    int count;
    BOOL full;
} Seen;

typedef struct {
    Seen windows;
    Seen debuggers;
} Screen;

/* A look at the screen, which reports what is new on RUN; the first look
 * has none, and only fills the screen. */
typedef struct {
    CaseRun *run;
    Screen *known;
} Look;

/* The probe's fault, and the exit code with which the code that the fault
 * must not reach would end it: a guarded call's target, which returns its
 * own; none where the fault has no target. */
typedef struct {
    const wchar_t *fault;
    DWORD targetRan;
} FaultRow;

#define NO_TARGET 0

static BOOL AppendNumber(wchar_t *text, int capacity, int *length, unsigned long value)
{
    char digits[NUMBER_DIGITS];
    wchar_t wide[NUMBER_DIGITS];
    const char *narrow = NumberText(value, 10, digits);
    int used = 0;
    for (; narrow[used] != '\0'; ++used)
        wide[used] = (wchar_t)narrow[used];
    wide[used] = L'\0';
    return AppendText(text, capacity, length, wide);
}

/* Whether ID is not in SEEN yet, which then holds it where there is room. */
static BOOL IsNew(Seen *seen, ULONG_PTR id)
{
    for (int i = 0; i < seen->count; ++i) {
        if (seen->ids[i] == id)
            return FALSE;
    }
    if (seen->count == COUNT_OF(seen->ids)) {
        seen->full = TRUE;
        return FALSE;
    }
    seen->ids[seen->count++] = id;
    return TRUE;
}

static BOOL CALLBACK NoteWindow(HWND window, LPARAM lParam)
{
    const Look *look = (const Look *)lParam;
    BOOL appeared = IsWindowVisible(window) && IsNew(&look->known->windows, (ULONG_PTR)window);
    if (look->run != NULL && !Expect(look->run, !appeared, "a window appeared"))
        PrintWindowName(window);
    return TRUE;
}

static BOOL IsDebugger(const wchar_t *exe)
{
    static const wchar_t *const debuggers[] = {CRASH_DEBUGGERS};
    for (int i = 0; i < COUNT_OF(debuggers); ++i) {
        if (lstrcmpiW(exe, debuggers[i]) == 0)
            return TRUE;
    }
    return FALSE;
}

/* A debugger that started is reported and ended, since it would hold the
 * probe and its box for good. */
static void NoteDebuggers(const Look *look)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        if (look->run != NULL)
            Expect(look->run, FALSE, "CreateToolhelp32Snapshot failed");
        return;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        BOOL started = IsDebugger(entry.szExeFile) && IsNew(&look->known->debuggers, entry.th32ProcessID);
        if (look->run == NULL || Expect(look->run, !started, "a debugger started"))
            continue;
        Print("      process ");
        PrintNumber(entry.th32ProcessID);
        Print("\n");
        HANDLE debugger = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (debugger != NULL) {
            TerminateProcess(debugger, 1);
            CloseHandle(debugger);
        }
    }
    CloseHandle(snapshot);
}

static void LookAt(CaseRun *run, Screen *known)
{
    Look look = {run, known};
    EnumWindows(NoteWindow, (LPARAM)&look);
    NoteDebuggers(&look);
}

/* Fills KNOWN with what is on the screen, field by field: no runtime
 * provides the memset that zeroing it whole would take. */
static void FirstLook(Screen *known)
{
    Seen *lists[] = {&known->windows, &known->debuggers};
    for (int i = 0; i < COUNT_OF(lists); ++i) {
        lists[i]->count = 0;
        lists[i]->full = FALSE;
    }
    LookAt(NULL, known);
}

/* How the probe ended after it set its event: the end is timed from there,
 * since a loaded machine may take longer than the limit just to start the
 * process. */
static void AfterFault(CaseRun *run, const FaultRow *row, HANDLE probe, const wchar_t *marker, Screen *known)
{
    DWORD start = GetTickCount();
    while (WaitForSingleObject(probe, 10) == WAIT_TIMEOUT && GetTickCount() - start < FAILURE_TIMEOUT)
        LookAt(run, known);
    if (!Expect(run, WaitForSingleObject(probe, 0) == WAIT_OBJECT_0, "the probe had not ended 1000 ms after its fault"))
        return;
    for (DWORD ended = GetTickCount(); GetTickCount() - ended < BOX_TIMEOUT; Sleep(10))
        LookAt(run, known);
    DWORD code = 0;
    GetExitCodeProcess(probe, &code);
    ExpectNumber(run, STATUS_STACK_BUFFER_OVERRUN, code, "the probe's exit code");
    Expect(run, code != STARTUP_PROBE_SURVIVED_FAULT, "the failure routine returned to the probe");
    Expect(run, row->targetRan == NO_TARGET || code != row->targetRan, "the call's target ran");
    char handler[64];
    if (!Expect(run, ReadSmallFile(marker, handler, COUNT_OF(handler)) < 0, "a handler of the probe ran")) {
        Print("      the probe's ");
        Print(handler);
        Print("\n");
    }
}

static void FaultEndsAtOnce(CaseRun *run, const void *data, const wchar_t *probe)
{
    const FaultRow *row = data;
    wchar_t marker[MAX_PATH];
    if (!BesideProbe(run, probe, L"handler-ran", marker, COUNT_OF(marker)))
        return;
    DeleteFileW(marker);
    wchar_t eventName[64];
    int eventLength = 0;
    AppendText(eventName, COUNT_OF(eventName), &eventLength, L"varnel-e2e-fault-");
    AppendNumber(eventName, COUNT_OF(eventName), &eventLength, GetCurrentProcessId());
    wchar_t arguments[2 * MAX_PATH];
    int length = 0;
    if (!Expect(run,
                AppendText(arguments, COUNT_OF(arguments), &length, row->fault) &&
                    AppendText(arguments, COUNT_OF(arguments), &length, L" ") &&
                    AppendText(arguments, COUNT_OF(arguments), &length, marker) &&
                    AppendText(arguments, COUNT_OF(arguments), &length, L" ") &&
                    AppendText(arguments, COUNT_OF(arguments), &length, eventName),
                "the probe's arguments are too long"))
        return;
    HANDLE faulting = CreateEventW(NULL, TRUE, FALSE, eventName);
    if (!Expect(run, faulting != NULL, "CreateEventW failed"))
        return;
    Screen known;
    FirstLook(&known);
    PROCESS_INFORMATION started;
    if (StartProbe(run, probe, arguments, &started)) {
        HANDLE waited[] = {faulting, started.hProcess};
        DWORD first = WaitForMultipleObjects(COUNT_OF(waited), waited, FALSE, PROBE_TIMEOUT);
        if (Expect(run, first == WAIT_OBJECT_0,
                   first == WAIT_OBJECT_0 + 1 ? "the probe ended before its fault"
                                              : "the probe did not reach its fault within 20000 ms"))
            AfterFault(run, row, started.hProcess, marker, &known);
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hProcess);
    }
    Expect(run, !known.windows.full && !known.debuggers.full, "more windows or debuggers than a look keeps");
    CloseHandle(faulting);
    DeleteFileW(marker);
}

int ProcessStartFaultCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        FaultRow fault;
    } rows[] = {
        {"fault.stack-cookie", ROW_SITE, {L"stack-cookie", NO_TARGET}},
        {"fault.guard-check.call-into-middle", ROW_SITE, {L"call-into-middle", STARTUP_PROBE_MIDDLE_CALL_RAN}},
        {"fault.guard-check.call-into-aligned-slot",
         ROW_SITE,
         {L"call-into-aligned-slot", STARTUP_PROBE_ALIGNED_SLOT_CALL_RAN}},
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, FaultEndsAtOnce, &rows[i].fault, NULL});
    return count;
}
