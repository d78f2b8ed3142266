/* The guard check allows what Windows' allows: with the probe's own check of
 * the guard's table by Windows' 16-byte rule installed behind the guard
 * pointer, the calls that the rule makes valid go through it and run their
 * target. The C++ driver's process-start-guard-check cases
 * (../cases_process_start_guard_check.cpp) for the ARM64 probe; the calls
 * that the rule makes invalid are faults (cases_process_start_faults.c), as
 * they are there. */
#include "cases.h"
#include "probe_run.h"

#include "../probes/probe_exit_codes.h"

/* A call that the check must let through: the probe's mode, the exit code
 * with which its target says that it ran, and what it calls. */
typedef struct {
    const wchar_t *mode;
    DWORD ran;
    const char *target;
} AllowedCall;

/* What the probe's exit code says of a call that did not run its target. */
static void SayWhyNotRun(DWORD code)
{
    if (code == STATUS_STACK_BUFFER_OVERRUN)
        Print("      the check failed the call, by fast-fail\n");
    else if (code == STARTUP_PROBE_UNCHECKED_CALL)
        Print("      the call did not ask the check about its target\n");
    else if (code == 2)
        Print("      the probe does not know the mode\n");
    else if (code == 3)
        Print("      the probe could not install its check\n");
}

/* The probe checks its call and ends with what the call returned, or with
 * STARTUP_PROBE_UNCHECKED_CALL where the check was not asked about the
 * target: the exit code is the target's mark of having run, through the
 * check. */
static void AllowedCallRuns(CaseRun *run, const void *data, const wchar_t *probe)
{
    const AllowedCall *call = data;
    PROCESS_INFORMATION started;
    if (!StartProbe(run, probe, call->mode, &started))
        return;
    BOOL ended = Expect(run, WaitForSingleObject(started.hProcess, PROBE_TIMEOUT) == WAIT_OBJECT_0,
                        "the probe did not end within 20000 ms");
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hProcess);
    if (!ended)
        return;
    if (!ExpectNumber(run, call->ran, code, "the probe's exit code, its target's through the probe's check")) {
        Print("      the target: ");
        Print(call->target);
        Print("\n");
        SayWhyNotRun(code);
    }
}

int ProcessStartGuardCheckCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        AllowedCall call;
    } rows[] = {
        {"guard-check.listed-call", ROW_SITE, {L"call-listed", STARTUP_PROBE_LISTED_CALL_RAN, "the listed function"}},
        {"guard-check.unaligned-slot-call",
         ROW_SITE,
         {L"call-into-unaligned-slot", STARTUP_PROBE_UNALIGNED_SLOT_CALL_RAN,
          "the start of the slot of a function listed four bytes into it"}},
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, AllowedCallRuns, &rows[i].call, NULL});
    return count;
}
