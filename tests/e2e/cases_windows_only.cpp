/* What only Windows can answer about the exe and the probes built as it is:
 * the mitigations that Windows applies to a running varnel.exe, a base of
 * its own for each start, Control Flow Guard's check, the loader's seeding
 * of the security cookie, DependentLoadFlags, the user shadow stack, and
 * the English texts of the failures that the other cases expect. Wine does
 * none of these as Windows does, so under Wine each case is skipped and
 * says what Wine does not do. */
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "answers.h"
#include "cases.h"
#include "check.h"
#include "child_process.h"
#include "debugged_process.h"
#include "files.h"
#include "probes/probe_exit_codes.h"
#include "unseeded_guard.h"
#include "under_wine.h"
#include "user_input.h"
#include "varnel_app.h"

namespace {

const DWORD stackBufferOverrun = 0xC0000409;
const DWORD probeTimeout = 20000;

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08llX", value);
    return text;
}

std::wstring Probe(const wchar_t *name)
{
    return DriverFolder() + L"\\" + name;
}

/* GetProcessMitigationPolicy, looked up so that the driver starts where the
 * system lacks it; the policies' numbers and flags as Windows' SDK defines
 * them, which MinGW-w64 10's headers have only in part. */
using GetPolicy = BOOL(WINAPI *)(HANDLE, int, PVOID, SIZE_T);
const int processDepPolicy = 0;
const int processAslrPolicy = 1;
const int processControlFlowGuardPolicy = 7;
const DWORD depEnable = 0x1;
const DWORD aslrBottomUp = 0x1;
const DWORD aslrHighEntropy = 0x4;
const DWORD enableControlFlowGuard = 0x1;

/* The policy's flags, the first 32 bits of each policy's structure. */
DWORD PolicyFlags(HANDLE process, int policy, const char *name)
{
    auto getPolicy = reinterpret_cast<GetPolicy>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessMitigationPolicy")));
    Require(getPolicy != NULL, "kernel32.dll has no GetProcessMitigationPolicy");
    /* The largest of the structures: the DEP policy's flags and its Permanent. */
    struct {
        DWORD flags;
        BOOLEAN permanent;
    } value = {};
    SIZE_T size = policy == processDepPolicy ? sizeof(value) : sizeof(value.flags);
    if (!getPolicy(process, policy, &value, size)) {
        DWORD error = GetLastError();
        FailCase(std::string("GetProcessMitigationPolicy failed for ") + name + ": error " + std::to_string(error));
    }
    return value.flags;
}

void ExpectFlag(DWORD flags, DWORD flag, const std::string &what)
{
    Expect((flags & flag) == flag, "varnel.exe runs without " + what + " (policy flags " + Hex(flags) + ")");
}

void MitigationsOn(const Context &context)
{
    if (UnderWine())
        return Skip("Wine does not apply the mitigations that an exe's headers ask for");
    VarnelApp app(context.exe);
    ExpectFlag(PolicyFlags(app.Process(), processControlFlowGuardPolicy, "Control Flow Guard"), enableControlFlowGuard,
               "Control Flow Guard");
    ExpectFlag(PolicyFlags(app.Process(), processDepPolicy, "DEP"), depEnable, "DEP");
    DWORD aslr = PolicyFlags(app.Process(), processAslrPolicy, "ASLR");
    ExpectFlag(aslr, aslrBottomUp, "bottom-up ASLR");
    if (sizeof(void *) == 8)
        ExpectFlag(aslr, aslrHighEntropy, "high-entropy ASLR");
    PressKey(VK_ESCAPE);
    ExpectEqual(0, app.WaitForExit(), "varnel.exe's exit code");
}

/* The exe's base over several starts: more than one. Windows picks an exe's
 * base afresh at each start, from 256 places at the least, so four starts
 * share one base once in 2^24. */
void BaseDiffersBetweenStarts(const Context &context)
{
    if (UnderWine())
        return Skip(
            "Wine does not load an exe at a base of its own choosing: it takes the preferred one when it is free");
    const int starts = 4;
    std::set<ULONG_PTR> bases;
    std::string seen;
    for (int start = 0; start < starts; ++start) {
        VarnelApp app(context.exe);
        HMODULE exe = NULL;
        DWORD needed = 0;
        Require(EnumProcessModules(app.Process(), &exe, sizeof(exe), &needed) && needed > 0,
                "EnumProcessModules failed on varnel.exe");
        bases.insert(reinterpret_cast<ULONG_PTR>(exe));
        seen += (start == 0 ? "" : ", ") + Hex(reinterpret_cast<ULONG_PTR>(exe));
        PressKey(VK_ESCAPE);
        ExpectEqual(0, app.WaitForExit(), "varnel.exe's exit code");
    }
    Expect(bases.size() > 1, "varnel.exe was loaded at one base in every start: " + seen);
}

/* The guard probe's calls (see probes/windows_only_guard_probe.cpp). */
const wchar_t guardProbe[] = L"windows_only_guard_probe.exe";

/* FAST_FAIL_GUARD_ICALL_CHECK_FAILURE, which MinGW-w64 10's headers lack. */
const ULONG_PTR guardCheckFailure = 10;

void ListedCallReturns(const Context &)
{
    if (UnderWine())
        return Skip("Wine does not enforce Control Flow Guard");
    Child probe(Probe(guardProbe), {L"listed"});
    DWORD code = probe.Wait(probeTimeout, "the guard probe");
    Expect(code == GUARD_PROBE_LISTED_RAN, "the listed call ended the probe with " + Hex(code) + ", expected " +
                                               Hex(GUARD_PROBE_LISTED_RAN) + " from the function itself");
}

/* Fast-fail, as a debugger of the process sees it: one exception,
 * STATUS_STACK_BUFFER_OVERRUN with the fast-fail code as its first
 * parameter, at its second chance, as the process's own handlers are
 * skipped. */
void UnlistedCallFastFails(const wchar_t *call)
{
    if (UnderWine())
        return Skip("Wine does not enforce Control Flow Guard");
    DebuggedEnd end = RunUnderDebugger(Probe(guardProbe), call, probeTimeout);
    Expect(end.exitCode == stackBufferOverrun,
           "the probe's exit code is " + Hex(end.exitCode) + ", expected " + Hex(stackBufferOverrun));
    std::string reported;
    bool fastFailed = false;
    for (const ExceptionReport &report : end.exceptions) {
        bool guardFailure = report.code == stackBufferOverrun && !report.firstChance && !report.information.empty() &&
                            report.information[0] == guardCheckFailure;
        fastFailed = fastFailed || guardFailure;
        reported += (reported.empty() ? "" : "; ") + Hex(report.code) +
                    (report.firstChance ? " first chance" : " second chance") +
                    (report.information.empty() ? "" : ", parameter " + Hex(report.information[0]));
    }
    Expect(fastFailed && end.exceptions.size() == 1,
           "the debugger was told of " + (reported.empty() ? std::string("no exception") : reported) + ", expected " +
               Hex(stackBufferOverrun) + " second chance, parameter " + Hex(guardCheckFailure));
}

/* The guard at the probe's entry, over two starts: neither is the unseeded
 * value, and the two differ, since the loader seeded each. */
void LoaderSeedsCookie(const Context &)
{
    if (UnderWine())
        return Skip("Wine does not seed the security cookie as Windows' loader does: its own code seeds it");
    ScratchFolder scratch(L"entry-guard");
    std::wstring probe = scratch.File(L"windows_only_entry_guard_probe.exe");
    CopyInto(Probe(L"windows_only_entry_guard_probe.exe"), probe);
    unsigned long long guards[2];
    for (unsigned long long &guard : guards) {
        std::wstring file = probe + L".guard";
        DeleteFileW(file.c_str());
        Child child(probe, {});
        ExpectEqual(0, child.Wait(probeTimeout, "the entry guard probe"), "the entry guard probe's exit code");
        std::string text = FileBytes(file);
        char *end = nullptr;
        guard = std::strtoull(text.c_str(), &end, 16);
        Require(!text.empty() && *end == '\0',
                "the entry guard probe wrote " + Shown(std::wstring(text.begin(), text.end())));
    }
    std::string seen = Hex(guards[0]) + ", " + Hex(guards[1]);
    Expect(guards[0] != unseededGuard && guards[1] != unseededGuard,
           "a start found the unseeded cookie at its entry: " + seen);
    Expect(guards[0] != guards[1], "two starts found the same cookie at their entry: " + seen);
}

using GetVersion = LONG(WINAPI *)(OSVERSIONINFOW *);

DWORD WindowsBuild()
{
    auto getVersion = reinterpret_cast<GetVersion>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    Require(getVersion != NULL && getVersion(&version) == 0, "RtlGetVersion failed");
    return version.dwBuildNumber;
}

/* With a planted version.dll beside it, which the load probe shows Windows
 * would load from there, the probe imports System32's. */
void ImportsFromSystem32Only(const Context &)
{
    if (UnderWine())
        return Skip("Wine does not read an exe's DependentLoadFlags");
    const DWORD windows10Version1607 = 14393;
    DWORD build = WindowsBuild();
    if (build < windows10Version1607)
        return Skip("Windows before 10 1607 does not read an exe's DependentLoadFlags; this is build " +
                    std::to_string(build));
    ScratchFolder folder(L"dependent-load");
    std::wstring probe = folder.File(L"windows_only_dependent_load_probe.exe");
    std::wstring loader = folder.File(L"load_probe.exe");
    std::wstring marker = folder.File(L"version.dll.loaded");
    CopyInto(Probe(L"windows_only_dependent_load_probe.exe"), probe);
    CopyInto(Probe(L"load_probe.exe"), loader);
    CopyInto(Probe(L"planted.dll"), folder.File(L"version.dll"));

    Child control(loader, {L"version.dll"});
    control.Wait(probeTimeout, "the load probe");
    Require(FileExists(marker), "the planted version.dll was not loaded even without the restriction, so its "
                                "absence from the probe proves nothing");
    DeleteFileW(marker.c_str());

    Child child(probe, {});
    DWORD code = child.Wait(probeTimeout, "the dependent-load probe");
    Expect(!FileExists(marker), "the probe loaded the planted version.dll from its own folder");
    Expect(code == 0, "the probe's exit code is " + Hex(code) + ", expected 0 (version.dll from System32)");
}

void ShadowStackStopsReturn(const Context &)
{
    if (UnderWine())
        return Skip("Wine does not keep user shadow stacks");
    Child probe(Probe(L"windows_only_shadow_stack_probe.exe"), {});
    DWORD code = probe.Wait(probeTimeout, "the shadow-stack probe");
    if (code == SHADOW_STACK_PROBE_NO_SHADOW_STACK)
        return Skip("ProcessUserShadowStackPolicy reports no user shadow stack for the probe on this machine");
    Expect(code == stackBufferOverrun,
           "the probe's exit code is " + Hex(code) +
               (code == SHADOW_STACK_PROBE_RETURN_RAN ? " (its overwritten return ran)" : "") + ", expected " +
               Hex(stackBufferOverrun));
}

/* Each failure's Windows text, as English Windows has it. */
void WindowsTextsAreWindows(const Context &)
{
    if (UnderWine())
        return Skip("Wine does not word the system's messages as English Windows does");
    for (size_t i = 0; i < failureCount; ++i) {
        const Failure &failure = *everyFailure[i];
        WCHAR text[512];
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, failure.code,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, ARRAYSIZE(text), NULL);
        if (length == 0) {
            DWORD error = GetLastError();
            if (error == ERROR_RESOURCE_LANG_NOT_FOUND)
                return Skip("this Windows has no English texts for its messages");
            FailCase("FormatMessageW failed for " + std::to_string(failure.code) + ": error " + std::to_string(error));
        }
        ExpectEqual(failure.windowsText, std::wstring(text, length),
                    "English Windows' text for error " + std::to_string(failure.code));
    }
}

}

std::vector<Case> WindowsOnlyCases()
{
    return {
        {"mitigations", MitigationsOn},
        {"random-base", BaseDiffersBetweenStarts},
        {"guard.listed-call", ListedCallReturns},
        {"guard.call-into-middle", [](const Context &) { UnlistedCallFastFails(L"middle"); }},
        {"guard.unlisted-call", [](const Context &) { UnlistedCallFastFails(L"unlisted"); }},
        {"cookie-seeded-by-loader", LoaderSeedsCookie},
        {"dependent-load-flags", ImportsFromSystem32Only},
        {"shadow-stack", ShadowStackStopsReturn},
        {"error-texts", WindowsTextsAreWindows},
    };
}
