/* The guard check allows what Windows' allows: the probe's own check, by
 * Windows' 16-byte rule, lets the calls through that the rule makes valid. */
#include <windows.h>

#include "check.h"
#include "probes/probe_exit_codes.h"
#include "process_start.h"

namespace {

/* The probe's own guard check, which reads the function table as Windows'
 * kernel does, lets through a call to a listed function and one into the
 * 16-byte slot of a function listed past the slot's start; a call into an
 * aligned entry's slot past its start, or into a slot that no entry names,
 * is a fault above. Each call returns its own exit code. */
struct AllowedCall {
    const char *name;
    const wchar_t *argument;
    DWORD ran;
    const char *target;
};

const AllowedCall allowedCalls[] = {
    {"guard-check.listed-call", L"call-listed", STARTUP_PROBE_LISTED_CALL_RAN, "the listed function"},
    {"guard-check.unaligned-slot-call", L"call-into-unaligned-slot", STARTUP_PROBE_UNALIGNED_SLOT_CALL_RAN,
     "the start of the slot of a function listed one byte into it"},
};

void AllowedCallRuns(const AllowedCall &call)
{
    Child probe(Probe(startupProbe), {call.argument});
    DWORD code = probe.Wait(probeTimeout, "the probe");
    Expect(code == call.ran, "the probe's exit code is " + ProbeExit(code) + ", expected " + Hex(call.ran) + " from " +
                                 call.target + ", called through the probe's check");
}

}

std::vector<Case> ProcessStartGuardCheckCases()
{
    std::vector<Case> cases;
    for (const AllowedCall &call : allowedCalls)
        cases.push_back({call.name, [&call](const Context &) { AllowedCallRuns(call); }});
    return cases;
}
