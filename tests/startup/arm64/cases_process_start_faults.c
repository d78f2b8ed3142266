/* A failed stack check or guarded call ends the process at once, by
 * fast-fail (brk #0xF003) with STATUS_STACK_BUFFER_OVERRUN as its exit code,
 * with no handler of its own run and nothing returned to: the C++ driver's process-start-faults
 * cases (../cases_process_start_faults.cpp) that the ARM64 probe ports. */
#include "cases.h"
#include "probe_run.h"

#include "../probes/probe_exit_codes.h"

/* How long the probe may take to end once it has set its event: what a
 * fast-fail takes, with room for a busy machine, and far less than a
 * debugger or a box would. */
#define FAILURE_TIMEOUT 1000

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
    wchar_t digits[24];
    int start = COUNT_OF(digits) - 1;
    digits[start] = L'\0';
    do {
        digits[--start] = (wchar_t)(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return AppendText(text, capacity, length, digits + start);
}

/* How the probe ended after it set its event: the end is timed from there,
 * since a loaded machine may take longer than the limit just to start the
 * process. */
static void AfterFault(CaseRun *run, const FaultRow *row, HANDLE probe, const wchar_t *marker)
{
    if (!Expect(run, WaitForSingleObject(probe, FAILURE_TIMEOUT) == WAIT_OBJECT_0,
                "the probe had not ended 1000 ms after its fault"))
        return;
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
    PROCESS_INFORMATION started;
    if (StartProbe(run, probe, arguments, &started)) {
        HANDLE waited[] = {faulting, started.hProcess};
        DWORD first = WaitForMultipleObjects(COUNT_OF(waited), waited, FALSE, PROBE_TIMEOUT);
        if (Expect(run, first == WAIT_OBJECT_0,
                   first == WAIT_OBJECT_0 + 1 ? "the probe ended before its fault"
                                              : "the probe did not reach its fault within 20000 ms"))
            AfterFault(run, row, started.hProcess, marker);
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hProcess);
    }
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
