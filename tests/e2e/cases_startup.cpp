/* What the exe's start-up runtime and its guards must do, seen from
 * outside: a failed stack check, fortified copy or guarded call ends the
 * process at once with its fast-fail code, with no handler, box or
 * debugger; the guard check allows and refuses what Windows' does; WinMain
 * receives the command line after the program's name and the show flag;
 * the stack guard is seeded in every byte that its seeding sets, by each
 * rule of the seeding;
 * the DLL search is restricted before anything else runs; no crypto
 * provider is loaded; no DLL that the program loads once it runs is taken
 * from the exe's own folder; and a Windows without the restriction or
 * fast-fail gets the runtime's fallbacks. The probes that these cases run
 * are built beside the driver (probes/). */
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "cases.h"
#include "check.h"
#include "child_process.h"
#include "debugged_process.h"
#include "dialog_checks.h"
#include "files.h"
#include "loader_trace.h"
#include "resource.h"
#include "under_wine.h"
#include "user_input.h"
#include "varnel_app.h"

namespace {

const DWORD stackBufferOverrun = 0xC0000409;
const DWORD failureTimeout = 1000;
const DWORD probeTimeout = 20000;

/* What a crash would start instead of ending: Wine's debugger, Windows' error reporting. */
const wchar_t *const debuggers[] = {L"winedbg.exe", L"WerFault.exe", L"drwtsn32.exe"};

/* The probes (see CMakeLists.txt): built as varnel.exe is; the same with a
 * guard that only the runtime seeds and no advapi32 import; that one with
 * varnel.exe's imports and the lookups of a Windows without
 * SetDefaultDllDirectories and fast-fail; and one with varnel.exe's imports
 * whose entry point ends it at once. */
const wchar_t startupProbe[] = L"startup_probe.exe";
const wchar_t unseededProbe[] = L"unseeded_probe.exe";
const wchar_t oldWindowsProbe[] = L"old_windows_probe.exe";
const wchar_t atOnceProbe[] = L"at_once_probe.exe";

std::wstring Probe(const wchar_t *name)
{
    return DriverFolder() + L"\\" + name;
}

/* The value that the loader takes for an unseeded guard. */
#ifdef _WIN64
const unsigned long long unseededGuard = 0x00002B992DDFA232ull;
#else
const unsigned long long unseededGuard = 0xBB40E64Eull;
#endif

std::wstring Quoted(const std::wstring &text)
{
    return L"\"" + text + L"\"";
}

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08llX", value);
    return text;
}

std::string Listed(const std::vector<std::wstring> &names)
{
    std::string list;
    for (const std::wstring &name : names)
        list += (list.empty() ? "" : ", ") + Shown(name);
    return list.empty() ? "none" : list;
}

/* The options that start a child with Wine's trace of what it loads, on top
 * of the session's own channels. */
ChildOptions Traced(const std::wstring &arguments)
{
    return {arguments, {{L"WINEDEBUG", DriverVariable(L"WINEDEBUG") + L",+pid,+loaddll"}}};
}

/* Wine writes a child's trace to the Unix standard error that the child
 * inherits, which is the driver's own: the group's test sends that to a
 * file and names it here. */
std::string WineTrace()
{
    if (!UnderWine())
        SkipCase("Windows writes no trace of what a process loads and calls, as Wine's +loaddll and +relay do");
    std::wstring file = DriverVariable(L"VARNEL_E2E_WINE_STDERR");
    Require(!file.empty() && FileExists(file),
            "VARNEL_E2E_WINE_STDERR does not name the file that the driver's standard error goes to");
    return FileBytes(file);
}

std::vector<std::wstring> TracedLoadsOf(DWORD processId)
{
    return TracedLoads(WineTrace(), processId);
}

/* What the probe loads when run with ARGUMENTS, ending with EXIT_CODE. */
std::vector<std::wstring> ProbeLoads(const wchar_t *probe, const std::wstring &arguments)
{
    Child child(Probe(probe), Traced(arguments));
    ExpectEqual(0, child.Wait(probeTimeout, Shown(probe)), Shown(probe) + "'s exit code");
    return TracedLoadsOf(child.ProcessId());
}

/* What a person would do with the dialog once: a lookup, a failure with its
 * box dismissed, and closing it. */
void LookupFailAndClose(VarnelApp &app)
{
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
    ExpectLookup(app, IDC_NAME, L"garbage", FailsWith(invalidSid));
    PressKey(VK_ESCAPE);
    ExpectEqual(0, app.WaitForExit(), "varnel.exe's exit code");
}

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

/* What the probe's exit code says when it is not STATUS_STACK_BUFFER_OVERRUN
 * (see probes/startup_probe.cpp). */
std::string ProbeExit(DWORD code)
{
    const struct {
        DWORD code;
        const char *meaning;
    } meanings[] = {
        {0xF0, "the probe came back from its fault: the check let it through or the failure routine returned"},
        {0xBAD, "a handler of the probe's ran"},
        {0x12, "the call into the slot after a listed function's ran"},
        {0x15, "the call into a listed function's slot, past its start, ran"},
    };
    for (const auto &meaning : meanings) {
        if (meaning.code == code)
            return Hex(code) + " (" + meaning.meaning + ")";
    }
    return Hex(code);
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
    /* FAST_FAIL_GUARD_ICALL_CHECK_FAILURE, which MinGW-w64 10's headers lack. */
    {"guard-check.call-into-middle", startupProbe, L"call-into-middle", 10},
    {"guard-check.call-into-aligned-slot", startupProbe, L"call-into-aligned-slot", 10},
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
    Require(first == WAIT_OBJECT_0, first == WAIT_OBJECT_0 + 1
                                        ? "the probe ended before its fault"
                                        : "the probe did not reach its fault within " + std::to_string(probeTimeout) + " ms");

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
    std::string reported;
    for (const ExceptionReport &report : end.exceptions) {
        reported += (reported.empty() ? "" : "; ") + Hex(report.code) +
                    (report.firstChance ? " first chance" : " second chance") +
                    (report.continuable ? ", continuable" : "") +
                    (report.information.empty() ? "" : ", parameter " + Hex(report.information[0]));
    }
    if (fault.fastFailCode == noFastFail) {
        Expect(end.exceptions.empty(), "the debugger was told of " + reported + ", expected no exception");
        return;
    }
    std::string expected = Hex(stackBufferOverrun) + " second chance, parameter " + Hex(fault.fastFailCode);
    Expect(reported == expected, "the debugger was told of " + (reported.empty() ? "no exception" : reported) +
                                     ", expected " + expected);
}

unsigned long long ProbeGuard(const std::wstring &probe, const ScratchFolder &scratch, int run)
{
    std::wstring file = scratch.File(L"guard-" + std::to_wstring(run));
    Child child(probe, {L"guard " + Quoted(file)});
    ExpectEqual(0, child.Wait(probeTimeout, "the guard probe"), "the guard probe's exit code");
    std::string text = FileBytes(file);
    char *end = nullptr;
    unsigned long long guard = std::strtoull(text.c_str(), &end, 16);
    Require(end != text.c_str() && *end == '\0', "the guard probe wrote " + Shown(std::wstring(text.begin(), text.end())));
    return guard;
}

/* Which bytes of the guard a probe's seeding sets, low byte first; the rest
 * stay zero. */
struct Seeding {
    const char *name;
    const wchar_t *probe;
    bool importsAdvapi32;
    unsigned seededBytes;
};

const Seeding seedings[] = {
    /* Wine's loader, like Windows', keeps the top 16 bits of a 64-bit cookie
     * clear (seen in runs of the probe: every guard below 2^48). */
    {"by-loader", startupProbe, true, sizeof(void *) == 8 ? 6 : 4},
    /* RtlGenRandom fills the whole guard, from an advapi32 that the runtime
     * loads itself. */
    {"by-runtime", unseededProbe, false, sizeof(void *)},
};

/* The guard that WinMain sees, over several starts: no start keeps the
 * unseeded value, every byte that the seeding sets takes more than one
 * value (a seeding one byte short leaves a byte that does not), and the
 * bytes that it does not set are zero. Six starts leave a seeded byte the
 * same in all of them once in 2^40. */
void GuardSeededInBytes(const std::wstring &probe, unsigned seededBytes)
{
    const int starts = 6;
    ScratchFolder scratch(L"guard");
    unsigned long long guards[starts];
    std::string seen;
    for (int run = 0; run < starts; ++run) {
        guards[run] = ProbeGuard(probe, scratch, run);
        seen += (run == 0 ? "" : ", ") + Hex(guards[run]);
    }
    Expect(std::count(std::begin(guards), std::end(guards), unseededGuard) == 0,
           "a start kept the unseeded guard: " + seen);
    for (unsigned byte = 0; byte < sizeof(void *); ++byte) {
        std::set<unsigned> values;
        for (unsigned long long guard : guards)
            values.insert(static_cast<unsigned>(guard >> (8 * byte)) & 0xFF);
        if (byte < seededBytes)
            Expect(values.size() > 1, "byte " + std::to_string(byte) + " of the guard is the same in every start: " + seen);
        else
            Expect(values == std::set<unsigned>{0}, "byte " + std::to_string(byte) + " of the guard is not zero: " + seen);
    }
}

void GuardSeededInEveryByte(const Seeding &seeding)
{
    bool importsAdvapi32 = ImportedDlls(Probe(seeding.probe)).count(L"advapi32.dll") == 1;
    Require(importsAdvapi32 == seeding.importsAdvapi32,
            Shown(seeding.probe) + (importsAdvapi32 ? " imports" : " does not import") + " advapi32.dll");
    GuardSeededInBytes(Probe(seeding.probe), seeding.seededBytes);
}

/* The runtime's rules for a guard that no loader has touched, each seen in
 * a copy of the unseeded probe whose guard starts at another value than
 * the unseeded one (which the by-runtime case starts from): it keeps any
 * value but, on x86, one whose high 16 bits are zero, which it seeds again
 * in every byte, since some loaders seeded only the low half. */
struct StartingGuard {
    const char *name;
    unsigned long long start;
    bool seededAgain;
};

const bool x86 = sizeof(void *) == 4;
const StartingGuard startingGuards[] = {
    {"high-half-zero", 0x0000A5C3, x86},
    {"zero", 0, x86},
    {"low-half-zero", 0x5EED0000, false},
};

void WriteFileBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    Require(file != INVALID_HANDLE_VALUE, "cannot create " + Shown(path));
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    Require(wrote && written == bytes.size(), "cannot write " + Shown(path));
}

/* A copy of the unseeded probe in which the one pointer-sized unseeded
 * value of its writable sections, its guard, is replaced with START. */
std::wstring UnseededProbeStartingAt(const ScratchFolder &scratch, unsigned long long start)
{
    std::string bytes = FileBytes(Probe(unseededProbe));
    Require(bytes.size() > sizeof(IMAGE_DOS_HEADER), Shown(unseededProbe) + " cannot be read");
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
    const IMAGE_NT_HEADERS *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(bytes.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(headers);
    const uintptr_t unseeded = static_cast<uintptr_t>(unseededGuard);
    std::vector<size_t> found;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER &section = sections[i];
        if (!(section.Characteristics & IMAGE_SCN_MEM_WRITE))
            continue;
        size_t end = std::min<size_t>(bytes.size(), section.PointerToRawData + section.SizeOfRawData);
        for (size_t at = section.PointerToRawData; at + sizeof(unseeded) <= end; at += sizeof(unseeded)) {
            if (std::memcmp(&bytes[at], &unseeded, sizeof(unseeded)) == 0)
                found.push_back(at);
        }
    }
    Require(found.size() == 1, Shown(unseededProbe) + "'s writable sections hold the unseeded guard " +
                                   std::to_string(found.size()) + " times, expected once");
    const uintptr_t value = static_cast<uintptr_t>(start);
    std::memcpy(&bytes[found[0]], &value, sizeof(value));
    std::wstring copy = scratch.File(unseededProbe);
    WriteFileBytes(copy, bytes);
    return copy;
}

void GuardFromStart(const StartingGuard &starting)
{
    ScratchFolder scratch(L"starting-guard");
    std::wstring probe = UnseededProbeStartingAt(scratch, starting.start);
    if (starting.seededAgain) {
        GuardSeededInBytes(probe, sizeof(void *));
        return;
    }
    for (int run = 0; run < 2; ++run) {
        unsigned long long guard = ProbeGuard(probe, scratch, run);
        Expect(guard == starting.start, "the guard is " + Hex(guard) + ", expected the value it started at, " +
                                            Hex(starting.start));
    }
}

/* Without SetDefaultDllDirectories the runtime loads nothing: it leaves the
 * guard as the loader left it, here unseeded, and the probe loads what the
 * loader loads for its imports. */
void OldWindowsLeavesGuardToLoader(const Context &)
{
    ScratchFolder scratch(L"old-windows-guard");
    unsigned long long guard = ProbeGuard(Probe(oldWindowsProbe), scratch, 1);
    Expect(guard == unseededGuard, "the guard is " + Hex(guard) + ", expected the unseeded " + Hex(unseededGuard));
}

void OldWindowsLoadsNothing(const Context &)
{
    std::vector<std::wstring> atStart = ProbeLoads(atOnceProbe, L"");
    std::vector<std::wstring> loaded = ProbeLoads(oldWindowsProbe, L"exit");
    std::set<std::wstring> extra(loaded.begin(), loaded.end());
    for (const std::wstring &name : atStart)
        extra.erase(name);
    Expect(extra.empty(), Shown(oldWindowsProbe) + " loaded " + Listed({extra.begin(), extra.end()}) +
                              " beyond what the loader loads for its imports");
}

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
    {"guard-check.listed-call", L"call-listed", 0x11, "the listed function"},
    {"guard-check.unaligned-slot-call", L"call-into-unaligned-slot", 0x14,
     "the start of the slot of a function listed one byte into it"},
};

void AllowedCallRuns(const AllowedCall &call)
{
    Child probe(Probe(startupProbe), {call.argument});
    DWORD code = probe.Wait(probeTimeout, "the probe");
    Expect(code == call.ran, "the probe's exit code is " + Hex(code) + ", expected " + Hex(call.ran) + " from " +
                                 call.target + ", called through the probe's check");
}

/* What WinMain receives, as the platform's own start-up passes it: the
 * command line after the program's name (up to its closing quote when it
 * starts with one, else up to the first blank) and the blanks after it; and
 * the start-up information's show value when its flags say to use it, else
 * SW_SHOWDEFAULT. The probe is started with each whole command line, its
 * name included, and writes what its WinMain got. Wine starts a child whose
 * command line is empty with its quoted path instead. */
struct WinMainCall {
    const char *name;
    const wchar_t *commandLine;
    DWORD startupFlags;
    WORD showWindow;
    const wchar_t *commandLineSeen;
    int showSeen;
};

const WinMainCall winMainCalls[] = {
    {"unquoted", L"startup_probe.exe one two", 0, 0, L"one two", SW_SHOWDEFAULT},
    {"unquoted-with-spaces", L"C:\\a folder\\startup_probe.exe one", 0, 0, L"folder\\startup_probe.exe one",
     SW_SHOWDEFAULT},
    {"quoted", L"\"startup_probe.exe\" one two", 0, 0, L"one two", SW_SHOWDEFAULT},
    {"quoted-with-spaces", L"\"C:\\a folder\\startup probe.exe\"  one  two ", 0, 0, L"one  two ", SW_SHOWDEFAULT},
    {"quote-ends-name", L"\"startup_probe.exe\"one", 0, 0, L"one", SW_SHOWDEFAULT},
    {"unterminated-quote", L"\"startup probe.exe one", 0, 0, L"", SW_SHOWDEFAULT},
    {"tabs", L"startup_probe.exe\t \tone\ttwo\t", 0, 0, L"one\ttwo\t", SW_SHOWDEFAULT},
    {"quoted-arguments", L"startup_probe.exe \"one two\" three", 0, 0, L"\"one two\" three", SW_SHOWDEFAULT},
    {"name-only", L"startup_probe.exe", 0, 0, L"", SW_SHOWDEFAULT},
    {"blanks-only", L"startup_probe.exe \t ", 0, 0, L"", SW_SHOWDEFAULT},
    {"empty", L"", 0, 0, L"", SW_SHOWDEFAULT},
    {"show-window", L"startup_probe.exe x", STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, L"x", SW_SHOWMINNOACTIVE},
    {"show-window-hide", L"startup_probe.exe x", STARTF_USESHOWWINDOW, SW_HIDE, L"x", SW_HIDE},
    {"show-window-unflagged", L"startup_probe.exe x", 0, SW_SHOWMINNOACTIVE, L"x", SW_SHOWDEFAULT},
};

void WinMainReceives(const WinMainCall &call)
{
    const wchar_t reportVariable[] = L"VARNEL_PROBE_WINMAIN";
    ScratchFolder scratch(L"winmain");
    std::wstring report = scratch.File(L"arguments");
    std::wstring exe = Probe(startupProbe);
    std::wstring commandLine = call.commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = call.startupFlags;
    startup.wShowWindow = call.showWindow;
    PROCESS_INFORMATION process = {};
    /* The child inherits the driver's environment, with the report's path. */
    Require(SetEnvironmentVariableW(reportVariable, report.c_str()) != 0, "SetEnvironmentVariableW failed");
    BOOL started = CreateProcessW(exe.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
    DWORD error = GetLastError();
    SetEnvironmentVariableW(reportVariable, NULL);
    Require(started != 0, "cannot start " + Shown(exe) + ": error " + std::to_string(error));
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess, probeTimeout);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    Require(waited == WAIT_OBJECT_0, "the probe did not end within " + std::to_string(probeTimeout) + " ms");
    ExpectEqual(0, code, "the probe's exit code");
    std::string seen = FileBytes(report);
    size_t lineBreak = seen.find('\n');
    Require(lineBreak != std::string::npos, "the probe wrote " + Shown(std::wstring(seen.begin(), seen.end())));
    std::string commandLineSeen = seen.substr(lineBreak + 1);
    ExpectEqual(call.commandLineSeen, std::wstring(commandLineSeen.begin(), commandLineSeen.end()),
                "WinMain's command line, started with " + Shown(call.commandLine));
    ExpectEqual(call.showSeen, std::atoi(seen.substr(0, lineBreak).c_str()), "WinMain's show flag");
}

/* Wine's relay trace of each GUI exe's own calls: the first is the
 * runtime's lookup of SetDefaultDllDirectories and the next its call,
 * before anything else of the runtime (the guard's seeding) or of the C
 * runtime (its start-up, constructors) runs. A console exe is left out:
 * MinGW's TLS callbacks run in it before any entry point. */
struct Restricted {
    const wchar_t *exe;
    const wchar_t *arguments;
    DWORD exitCode;
};

const Restricted restrictedExes[] = {
    {startupProbe, L"exit", 0},
    {unseededProbe, L"exit", 0},
};

void RestrictionComesFirst(const Context &)
{
    /* Each call's text as Wine writes it, and what it must hold. */
    const char *const first[][2] = {
        {"KERNEL32.GetModuleHandleW(", "L\"kernel32.dll\""},
        {"KERNEL32.GetProcAddress(", "\"SetDefaultDllDirectories\""},
        {"KERNEL32.SetDefaultDllDirectories(", "(00000800)"},
    };
    for (const Restricted &restricted : restrictedExes) {
        std::wstring exe = Probe(restricted.exe);
        Child child(exe, {restricted.arguments, {{L"WINEDEBUG", DriverVariable(L"WINEDEBUG") + L",+pid,+loaddll,+relay"}}});
        ExpectEqual(restricted.exitCode, child.Wait(probeTimeout, Shown(restricted.exe)), Shown(restricted.exe) + "'s exit code");
        std::vector<std::string> calls = TracedCallsOfExe(WineTrace(), child.ProcessId(), exe);
        std::string seen;
        for (size_t i = 0; i < calls.size() && i < ARRAYSIZE(first) + 2; ++i)
            seen += "\n      " + calls[i];
        for (size_t i = 0; i < ARRAYSIZE(first); ++i) {
            bool matches = i < calls.size() && calls[i].compare(0, std::strlen(first[i][0]), first[i][0]) == 0 &&
                           calls[i].find(first[i][1]) != std::string::npos;
            if (!matches) {
                Expect(false, Shown(restricted.exe) + "'s call " + std::to_string(i + 1) + " is not " + first[i][0] +
                                  "..." + first[i][1] + "; its first calls:" + seen);
                break;
            }
        }
    }
}

std::vector<std::wstring> ModulesOf(HANDLE process)
{
    HMODULE modules[512];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof(modules), &needed)) {
        DWORD error = GetLastError();
        Fail("EnumProcessModules failed: error " + std::to_string(error));
    }
    Require(needed <= sizeof(modules), "varnel.exe has more modules than the case reads");
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
        WCHAR name[MAX_PATH];
        DWORD length = GetModuleBaseNameW(process, modules[i], name, ARRAYSIZE(name));
        if (length > 0)
            names.push_back(LowerCase(std::wstring(name, length)));
    }
    return names;
}

/* Idle, the program has no crypto provider among its modules, and Wine's
 * trace shows none loaded and let go on the way. */
void NoCryptoProvider(const Context &context)
{
    const wchar_t *const providers[] = {L"rsaenh.dll", L"bcrypt.dll"};
    std::vector<std::wstring> modules;
    DWORD processId = 0;
    {
        VarnelApp app(context.exe, Traced(L""));
        processId = app.ProcessId();
        modules = ModulesOf(app.Process());
        PressKey(VK_ESCAPE);
        app.WaitForExit();
    }
    std::vector<std::wstring> loaded = TracedLoadsOf(processId);
    Require(std::count(modules.begin(), modules.end(), L"user32.dll") == 1,
            "user32.dll is not among varnel.exe's modules: " + Listed(modules));
    Require(std::count(loaded.begin(), loaded.end(), L"user32.dll") == 1,
            "Wine's trace shows no user32.dll loaded: " + Listed(loaded));
    for (const wchar_t *provider : providers) {
        Expect(std::count(modules.begin(), modules.end(), provider) == 0,
               Shown(provider) + " is among the idle varnel.exe's modules");
        Expect(std::count(loaded.begin(), loaded.end(), provider) == 0,
               "varnel.exe loaded " + Shown(provider) + " on its way to idle");
    }
}

/* The DLLs that varnel.exe loads, through a lookup, a failure and its box
 * and closing, beyond those that a probe with the same imports loads when
 * its entry point ends it at once: the ones that the loader brings in
 * before any code of the exe runs. A DLL that the runtime loads is among
 * the former, and so is planted. */
std::vector<std::wstring> LoadedOnceRunning(const std::wstring &exe)
{
    std::set<std::wstring> imports = ImportedDlls(exe);
    std::set<std::wstring> probeImports = ImportedDlls(Probe(atOnceProbe));
    Require(imports == probeImports, "varnel.exe imports " + Listed({imports.begin(), imports.end()}) +
                                         ", the at-once probe " + Listed({probeImports.begin(), probeImports.end()}));
    DWORD varnelId = 0;
    {
        VarnelApp app(exe, Traced(L""));
        varnelId = app.ProcessId();
        LookupFailAndClose(app);
    }
    std::vector<std::wstring> atStart = ProbeLoads(atOnceProbe, L"");
    std::printf("    loaded before the exe's code runs: %s\n", Listed(atStart).c_str());
    std::vector<std::wstring> later;
    for (const std::wstring &name : TracedLoadsOf(varnelId)) {
        if (std::find(atStart.begin(), atStart.end(), name) == atStart.end())
            later.push_back(name);
    }
    std::printf("    loaded once running: %s\n", Listed(later).c_str());
    return later;
}

/* Wine's load order for one DLL set native-first for the processes of one
 * exe name, which makes Wine load it as Windows loads a DLL that is no known
 * DLL: from the first folder in the search order that has it. Wine reads
 * WINEDLLOVERRIDES from the Unix environment alone, which a child inherits
 * from the driver as it is, but the overrides for one program from the
 * registry, as each of its processes starts. */
class NativeFirst {
public:
    NativeFirst(const std::wstring &exeName, const std::wstring &dll)
        : key_(L"Software\\Wine\\AppDefaults\\" + exeName + L"\\DllOverrides"), name_(dll)
    {
        if (name_.size() > 4 && name_.compare(name_.size() - 4, 4, L".dll") == 0)
            name_.resize(name_.size() - 4);
        const wchar_t order[] = L"native,builtin";
        LONG set = RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), REG_SZ, order, sizeof(order));
        Require(set == ERROR_SUCCESS, "cannot set Wine's load order for " + Shown(dll) + ": error " +
                                          std::to_string(set));
    }
    ~NativeFirst() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str()); }
    NativeFirst(const NativeFirst &) = delete;
    NativeFirst &operator=(const NativeFirst &) = delete;

private:
    std::wstring key_;
    std::wstring name_;
};

void PlantedDllNotLoaded(const std::wstring &exe, const std::wstring &dll)
{
    ScratchFolder folder(L"planted-" + dll);
    std::wstring varnel = folder.File(L"varnel.exe");
    std::wstring loader = folder.File(L"load_probe.exe");
    std::wstring marker = folder.File(dll + L".loaded");
    CopyInto(exe, varnel);
    CopyInto(DriverFolder() + L"\\load_probe.exe", loader);
    CopyInto(DriverFolder() + L"\\planted.dll", folder.File(dll));

    NativeFirst loaderOrder(L"load_probe.exe", dll);
    NativeFirst varnelOrder(L"varnel.exe", dll);
    Child control(loader, {dll});
    control.Wait(probeTimeout, "the load probe");
    if (!FileExists(marker)) {
        Expect(false, "the planted " + Shown(dll) + " was not loaded even without the restriction, so its absence "
                      "from varnel.exe proves nothing");
        return;
    }
    DeleteFileW(marker.c_str());

    try {
        VarnelApp app(varnel);
        LookupFailAndClose(app);
    } catch (const CaseAborted &) {
        /* Reported; whether the DLL was loaded is still to be said. */
    }
    Expect(!FileExists(marker), "varnel.exe loaded the planted " + Shown(dll) + " from its own folder");
}

/* Windows' known DLLs, as Windows 10 and 11 list them under the Session
 * Manager's KnownDLLs key. Windows maps these, and what they import, from
 * System32 whatever the exe's folder holds, so a copy planted beside the exe
 * says nothing about the exe; Wine keeps no such list. Under Wine, imm32's
 * delayed imports bring in ole32, combase and rpcrt4 once the program runs,
 * and Wine resolves those through the exe's folder whatever the process's
 * DLL search is. */
const wchar_t *const knownDlls[] = {
    L"advapi32.dll", L"clbcatq.dll", L"combase.dll",  L"comdlg32.dll", L"coml2.dll",    L"difxapi.dll",
    L"gdi32.dll",    L"gdiplus.dll", L"imagehlp.dll", L"imm32.dll",    L"kernel32.dll", L"msctf.dll",
    L"msvcrt.dll",   L"normaliz.dll", L"nsi.dll",     L"ole32.dll",    L"oleaut32.dll", L"psapi.dll",
    L"rpcrt4.dll",   L"sechost.dll", L"setupapi.dll", L"shcore.dll",   L"shell32.dll",  L"shlwapi.dll",
    L"user32.dll",   L"wldap32.dll", L"ws2_32.dll",
};

void NoDllFromTheExeFolder(const Context &context)
{
    std::vector<std::wstring> later = LoadedOnceRunning(context.exe);
    Require(std::count(later.begin(), later.end(), L"uxtheme.dll") == 1,
            "uxtheme.dll is not among the DLLs that varnel.exe loads once running: " + Listed(later));
    std::vector<std::wstring> known;
    for (const std::wstring &dll : later) {
        if (std::find(std::begin(knownDlls), std::end(knownDlls), dll) != std::end(knownDlls))
            known.push_back(dll);
        else
            PlantedDllNotLoaded(context.exe, dll);
    }
    std::printf("    left out as known DLLs: %s\n", Listed(known).c_str());
}

}

std::vector<Case> StartupCases()
{
    std::vector<Case> cases;
    for (const Fault &fault : faults) {
        cases.push_back({std::string("fault.") + fault.name, [&fault](const Context &) { FaultEndsAtOnce(fault); }});
        cases.push_back({std::string("fault.") + fault.name + ".debugger",
                         [&fault](const Context &) { DebuggerSeesFastFailCode(fault); }});
    }
    for (const Seeding &seeding : seedings)
        cases.push_back({std::string("guard.") + seeding.name, [&seeding](const Context &) { GuardSeededInEveryByte(seeding); }});
    for (const StartingGuard &starting : startingGuards)
        cases.push_back({std::string("guard.starting-") + starting.name, [&starting](const Context &) { GuardFromStart(starting); }});
    cases.push_back({"guard.old-windows", OldWindowsLeavesGuardToLoader});
    cases.push_back({"old-windows.loads-nothing", OldWindowsLoadsNothing});
    for (const AllowedCall &call : allowedCalls)
        cases.push_back({call.name, [&call](const Context &) { AllowedCallRuns(call); }});
    for (const WinMainCall &call : winMainCalls)
        cases.push_back({std::string("winmain.") + call.name, [&call](const Context &) { WinMainReceives(call); }});
    cases.push_back({"restriction-first", RestrictionComesFirst});
    cases.push_back({"modules", NoCryptoProvider});
    cases.push_back({"planting", NoDllFromTheExeFolder});
    return cases;
}
