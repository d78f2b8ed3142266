/* A failed stack check, fortified copy or guarded call ends the process at
 * once with its fast-fail code, with no handler, box or debugger; on a
 * Windows without fast-fail, with the same exit code and no exception. */
#include <windows.h>

#include <tlhelp32.h>

#include <set>

#include "debugged_process.h"
#include "dialog_checks.h"
#include "files.h"

#include "check.h"
#include "crash_debuggers.h"
#include "process_start.h"

namespace {

const DWORD failureTimeout = 1000;

const wchar_t *const debuggers[] = {CRASH_DEBUGGERS};

/* Visible top-level windows of every process, and the debuggers' processes:
 * what a crash would leave on the screen. */
struct Screen {
    std::set<HWND> windows;
    std::set<DWORD> debuggers;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM lParam)
{
    if (IsWindowVisible(window))
        reinterpret_cast<std::set<HWND> *>(lParam)->insert(window);
    return TRUE;
}

Screen Look()
{
    Screen screen;
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&screen.windows));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    Require(snapshot != INVALID_HANDLE_VALUE, "CreateToolhelp32Snapshot failed");
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        for (const wchar_t *debugger : debuggers) {
            if (_wcsicmp(entry.szExeFile, debugger) == 0)
                screen.debuggers.insert(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return screen;
}

/* What appeared since the first look; a debugger that did is ended, since
 * it would hold the probe and its box for good. */
void NoteNew(const Screen &before, Screen &seen)
{
    Screen now = Look();
    for (HWND window : now.windows) {
        if (!before.windows.count(window) && !seen.windows.count(window)) {
            seen.windows.insert(window);
            Expect(false, "a window appeared: " + WindowName(window));
        }
    }
    for (DWORD debugger : now.debuggers) {
        if (before.debuggers.count(debugger) || seen.debuggers.count(debugger))
            continue;
        seen.debuggers.insert(debugger);
        Expect(false, "a debugger started, process " + std::to_string(debugger));
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, debugger);
        if (process != NULL) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
    }
}

/* A fault that a probe causes, and the fast-fail code that it must end
 * with; none where the probe's system has no fast-fail and the runtime
 * ends it with TerminateProcess. */
struct Fault {
    const char *name;
    const wchar_t *probe;
    const wchar_t *fault;
    DWORD fastFailCode;
};

const DWORD noFastFail = 0;

const Fault faults[] = {
    {"stack-cookie", startupProbe, L"stack-cookie", FAST_FAIL_STACK_COOKIE_CHECK_FAILURE},
    {"fortified-copy", startupProbe, L"fortified-copy", FAST_FAIL_RANGE_CHECK_FAILURE},
    {"guard-check.call-into-middle", startupProbe, L"call-into-middle", GUARD_CHECK_FAST_FAIL_CODE},
    {"guard-check.call-into-aligned-slot", startupProbe, L"call-into-aligned-slot", GUARD_CHECK_FAST_FAIL_CODE},
    {"old-windows.stack-cookie", oldWindowsProbe, L"stack-cookie", noFastFail},
    {"old-windows.fortified-copy", oldWindowsProbe, L"fortified-copy", noFastFail},
};

/* The probe causes its fault after it has said so through the event, which
 * the case times the end from: a loaded machine may take longer than the
 * limit just to start Wine's process. */
void FaultEndsAtOnce(const Fault &fault)
{
    ScratchFolder scratch(L"fault");
    std::wstring marker = scratch.File(L"handler-ran");
    std::wstring eventName = L"varnel-e2e-fault-" + std::to_wstring(GetCurrentProcessId());
    HANDLE faulting = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
    Require(faulting != NULL, "CreateEventW failed");

    Screen before = Look();
    Screen seen;
    Child probe(Probe(fault.probe), {std::wstring(fault.fault) + L" " + Quoted(marker) + L" " + eventName});
    HANDLE started[] = {faulting, probe.Process()};
    DWORD first = WaitForMultipleObjects(ARRAYSIZE(started), started, FALSE, probeTimeout);
    CloseHandle(faulting);
    Require(first == WAIT_OBJECT_0, first == WAIT_OBJECT_0 + 1 ? "the probe ended before its fault"
                                                               : "the probe did not reach its fault within " +
                                                                     std::to_string(probeTimeout) + " ms");

    DWORD start = GetTickCount();
    while (WaitForSingleObject(probe.Process(), 10) == WAIT_TIMEOUT && GetTickCount() - start < failureTimeout)
        NoteNew(before, seen);
    Require(WaitForSingleObject(probe.Process(), 0) == WAIT_OBJECT_0,
            "the probe had not ended " + std::to_string(failureTimeout) + " ms after its fault");
    /* A debugger that Wine starts for an unhandled exception shows its box
     * after the process has gone. */
    for (DWORD after = GetTickCount(); GetTickCount() - after < 300; Sleep(10))
        NoteNew(before, seen);

    DWORD code = probe.Wait(0, "the probe");
    Expect(code == stackBufferOverrun,
           "the probe's exit code is " + ProbeExit(code) + ", expected " + Hex(stackBufferOverrun));
    if (FileExists(marker))
        Expect(false, "the probe's " + FileBytes(marker) + " ran");
}

/* What a debugger of the probe is told. Fast-fail (int 0x29), as Wine 8
 * reports it, is one exception, STATUS_STACK_BUFFER_OVERRUN with the
 * fast-fail code as its first parameter, to the debugger alone (second
 * chance: the process's own handlers are skipped) and not to be continued.
 * TerminateProcess reports none. */
void DebuggerSeesFastFailCode(const Fault &fault)
{
    std::wstring eventName = L"varnel-e2e-debugged-" + std::to_wstring(GetCurrentProcessId());
    HANDLE faulting = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
    Require(faulting != NULL, "CreateEventW failed");
    ScratchFolder scratch(L"debugged");
    DebuggedEnd end = RunUnderDebugger(
        Probe(fault.probe), std::wstring(fault.fault) + L" " + Quoted(scratch.File(L"handler-ran")) + L" " + eventName,
        probeTimeout);
    CloseHandle(faulting);
    Expect(end.exitCode == stackBufferOverrun,
           "the probe's exit code is " + ProbeExit(end.exitCode) + ", expected " + Hex(stackBufferOverrun));
    ExpectLoaderBreakpoints(end);
    std::string reported = Described(end.exceptions);
    if (fault.fastFailCode == noFastFail) {
        Expect(end.exceptions.empty(), "the debugger was told of " + reported + ", expected no exception");
        return;
    }
    std::string expected = FastFailSeen(fault.fastFailCode);
    Expect(reported == expected, "the debugger was told of " + reported + ", expected " + expected);
}

}

std::vector<Case> ProcessStartFaultCases()
{
    std::vector<Case> cases;
    for (const Fault &fault : faults) {
        cases.push_back({std::string("fault.") + fault.name, [&fault](const Context &) { FaultEndsAtOnce(fault); }});
        cases.push_back({std::string("fault.") + fault.name + ".debugger",
                         [&fault](const Context &) { DebuggerSeesFastFailCode(fault); }});
    }
    return cases;
}
