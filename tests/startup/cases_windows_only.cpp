/* What only Windows can answer about the exe and the probes built as it is:
 * the mitigations that Windows applies to a running varnel.exe, a base of
 * its own for each start, Control Flow Guard's check, the loader's seeding
 * of the security cookie, DependentLoadFlags, the user shadow stack, and
 * the English texts of the failures that the other cases expect. Wine does
 * none of these as Windows does, so under Wine each case is skipped and
 * says what Wine does not do; but first each case checks that the files it
 * runs are beside the driver, so that a kit without one fails under Wine
 * too. */
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "answers.h"
#include "cases.h"
#include "check.h"
#include "child_process.h"
#include "debugged_process.h"
#include "files.h"
#include "probes/probe_exit_codes.h"
#include "probes/shadow_stack_policy.h"
#include "process_start.h"
#include "unseeded_guard.h"
#include "under_wine.h"
#include "user_input.h"
#include "varnel_app.h"

namespace {

const bool x64 = sizeof(void *) == 8;

/* The probes and what they load (see windows_only_probes.cmake). */
const wchar_t guardProbe[] = L"windows_only_guard_probe.exe";
const wchar_t entryGuardProbe[] = L"windows_only_entry_guard_probe.exe";
const wchar_t dependentLoadProbe[] = L"windows_only_dependent_load_probe.exe";
const wchar_t shadowStackProbe[] = L"windows_only_shadow_stack_probe.exe";
const wchar_t loadProbe[] = L"load_probe.exe";
const wchar_t plantedDll[] = L"planted.dll";

/* What an exe's headers ask of the loader, read from its file: the
 * loaded headers may carry the base that the image got. */
struct ImageHeader {
    unsigned long long preferredBase;
    WORD dllCharacteristics;
};

ImageHeader HeaderOf(const std::wstring &exe)
{
    std::string bytes = FileBytes(exe);
    Require(bytes.size() > sizeof(IMAGE_DOS_HEADER), "cannot read " + Shown(exe));
    LONG at = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data())->e_lfanew;
    Require(at > 0 && static_cast<size_t>(at) + sizeof(IMAGE_NT_HEADERS) <= bytes.size(),
            Shown(exe) + " has no headers of the driver's architecture");
    const IMAGE_NT_HEADERS *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(bytes.data() + at);
    return {headers->OptionalHeader.ImageBase, headers->OptionalHeader.DllCharacteristics};
}

/* The base at which a started process's exe was loaded: the first module. */
unsigned long long LoadedBase(HANDLE process)
{
    HMODULE exe = NULL;
    DWORD needed = 0;
    if (!EnumProcessModules(process, &exe, sizeof(exe), &needed) || needed == 0) {
        DWORD error = GetLastError();
        FailCase("EnumProcessModules failed on varnel.exe: error " + std::to_string(error));
    }
    return reinterpret_cast<ULONG_PTR>(exe);
}

/* GetProcessMitigationPolicy, looked up so that the driver starts where the
 * system lacks it; the policies' numbers and flags as Windows' SDK defines
 * them, which MinGW-w64 10's headers have only in part. */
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
    auto getPolicy = reinterpret_cast<GetMitigationPolicy>(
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

/* What the exe's headers ask for, each required of the running exe. The
 * documentation promises bottom-up randomization of an ordinary process
 * nowhere by itself, but describes high entropy as a property of it: where
 * high entropy is on, bottom-up must be on too. A relocated image is what
 * DYNAMIC_BASE asks for. */
void MitigationsOn(const Context &context)
{
    ImageHeader header = HeaderOf(context.exe);
    VarnelApp app(context.exe);
    DWORD dep = PolicyFlags(app.Process(), processDepPolicy, "DEP");
    DWORD aslr = PolicyFlags(app.Process(), processAslrPolicy, "ASLR");
    DWORD guard = PolicyFlags(app.Process(), processControlFlowGuardPolicy, "Control Flow Guard");
    unsigned long long base = LoadedBase(app.Process());
    std::printf(
        "    headers' DllCharacteristics %s; policy flags: DEP %s, ASLR %s, Control Flow Guard %s; loaded at %s, "
        "preferred base %s\n",
        Hex(header.dllCharacteristics).c_str(), Hex(dep).c_str(), Hex(aslr).c_str(), Hex(guard).c_str(),
        Hex(base).c_str(), Hex(header.preferredBase).c_str());
    const struct {
        const char *asked;
        WORD headerFlag;
        bool applies;
        bool on;
        const char *mitigation;
    } required[] = {
        {"NX_COMPAT", IMAGE_DLLCHARACTERISTICS_NX_COMPAT, true, (dep & depEnable) != 0, "DEP"},
        {"GUARD_CF", IMAGE_DLLCHARACTERISTICS_GUARD_CF, true, (guard & enableControlFlowGuard) != 0,
         "Control Flow Guard"},
        {"HIGH_ENTROPY_VA", IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, x64, (aslr & aslrHighEntropy) != 0,
         "high-entropy ASLR"},
        {"DYNAMIC_BASE", IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, true, base != header.preferredBase,
         "a base other than the preferred one"},
    };
    for (const auto &mitigation : required) {
        if (!mitigation.applies)
            continue;
        Expect((header.dllCharacteristics & mitigation.headerFlag) != 0,
               std::string("varnel.exe's headers do not ask for ") + mitigation.asked);
        Expect(mitigation.on, std::string("varnel.exe runs without ") + mitigation.mitigation + ", which its " +
                                  mitigation.asked + " asks for");
    }
    if (aslr & aslrHighEntropy)
        Expect((aslr & aslrBottomUp) != 0, "varnel.exe runs with high-entropy ASLR but without bottom-up ASLR");
    PressKey(VK_ESCAPE);
    ExpectEqual(0, app.WaitForExit(), "varnel.exe's exit code");
}

/* The exe's base over several starts, each of a fresh copy under a name of
 * its own, since Windows may keep an image's section, and with it its base,
 * from one start of a file to the next: no start at the preferred base, and
 * more than one base. Windows picks an exe's base from 256 places at the
 * least, so four starts share one base once in 2^24. */
void BaseDiffersBetweenStarts(const Context &context)
{
    const int starts = 4;
    unsigned long long preferred = HeaderOf(context.exe).preferredBase;
    ScratchFolder scratch(L"random-base");
    std::set<unsigned long long> bases;
    std::string seen;
    for (int start = 0; start < starts; ++start) {
        std::wstring copy = scratch.File(L"varnel-" + std::to_wstring(start) + L".exe");
        CopyInto(context.exe, copy);
        VarnelApp app(copy);
        unsigned long long base = LoadedBase(app.Process());
        bases.insert(base);
        seen += (start == 0 ? "" : ", ") + Hex(base);
        PressKey(VK_ESCAPE);
        ExpectEqual(0, app.WaitForExit(), "varnel.exe's exit code");
    }
    std::printf("    bases: %s; preferred base %s\n", seen.c_str(), Hex(preferred).c_str());
    Expect(bases.count(preferred) == 0,
           "a start of varnel.exe was loaded at its preferred base " + Hex(preferred) + ": " + seen);
    Expect(bases.size() > 1, "varnel.exe was loaded at one base in every start: " + seen);
}

void ListedCallReturns(const Context &)
{
    Child probe(Probe(guardProbe), {L"listed"});
    DWORD code = probe.Wait(probeTimeout, "the guard probe");
    Expect(code == GUARD_PROBE_LISTED_RAN, "the listed call ended the probe with " + Hex(code) + ", expected " +
                                               Hex(GUARD_PROBE_LISTED_RAN) + " from the function itself");
}

/* Fast-fail, as a debugger of the process sees it, besides the loader's
 * breakpoints (FastFailSeen). */
void UnlistedCallFastFails(const wchar_t *call)
{
    DebuggedEnd end = RunUnderDebugger(Probe(guardProbe), call, probeTimeout);
    Expect(end.exitCode == stackBufferOverrun,
           "the probe's exit code is " + Hex(end.exitCode) + ", expected " + Hex(stackBufferOverrun));
    ExpectLoaderBreakpoints(end);
    std::string reported = Described(end.exceptions);
    std::string expected = FastFailSeen(GUARD_CHECK_FAST_FAIL_CODE);
    Expect(reported == expected, "the debugger was told of " + reported + ", expected " + expected);
}

/* The guard at the probe's entry, over two starts: neither is the unseeded
 * value, and the two differ, since the loader seeded each. */
void LoaderSeedsCookie(const Context &)
{
    ScratchFolder scratch(L"entry-guard");
    std::wstring probe = scratch.File(entryGuardProbe);
    CopyInto(Probe(entryGuardProbe), probe);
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
    const DWORD windows10Version1607 = 14393;
    DWORD build = WindowsBuild();
    if (build < windows10Version1607)
        return Skip("Windows before 10 1607 does not read an exe's DependentLoadFlags; this is build " +
                    std::to_string(build));
    ScratchFolder folder(L"dependent-load");
    std::wstring probe = folder.File(dependentLoadProbe);
    std::wstring loader = folder.File(loadProbe);
    std::wstring marker = folder.File(L"version.dll.loaded");
    CopyInto(Probe(dependentLoadProbe), probe);
    CopyInto(Probe(loadProbe), loader);
    CopyInto(Probe(plantedDll), folder.File(L"version.dll"));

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

/* Where the probe reads a shadow stack, its overwritten return must end it
 * with fast-fail. A Windows that has the policy (10 2004, build 19041, and
 * later) must answer the probe's call. */
void ShadowStackStopsReturn(const Context &)
{
    const DWORD windows10Version2004 = 19041;
    ScratchFolder scratch(L"shadow-stack");
    std::wstring readingFile = scratch.File(L"policy");
    Child probe(Probe(shadowStackProbe), {readingFile});
    DWORD code = probe.Wait(probeTimeout, "the shadow-stack probe");
    std::string reading = FileBytes(readingFile);
    std::printf("    the probe read ProcessUserShadowStackPolicy: %s\n", reading.c_str());
    if (code == SHADOW_STACK_PROBE_NO_SHADOW_STACK)
        return Skip("ProcessUserShadowStackPolicy reports no user shadow stack for the probe on this machine: " +
                    reading);
    if (code == SHADOW_STACK_PROBE_POLICY_UNREAD) {
        DWORD build = WindowsBuild();
        if (build < windows10Version2004)
            return Skip("Windows before 10 2004 (build 19041) has no ProcessUserShadowStackPolicy; this is build " +
                        std::to_string(build) + ", which answered " + reading);
        FailCase("build " + std::to_string(build) +
                 " did not answer the probe's ProcessUserShadowStackPolicy: " + reading);
    }
    Expect(code == stackBufferOverrun,
           "the probe's exit code is " + Hex(code) +
               (code == SHADOW_STACK_PROBE_RETURN_RAN ? " (its overwritten return ran)" : "") + ", expected " +
               Hex(stackBufferOverrun));
}

/* The answers that the probe's reading of its policy is given here in
 * place of the system's, and the verdict that each must give. The flags
 * after EnableUserShadowStack (0x1) are AuditUserShadowStack (0x2),
 * SetContextIpValidation (0x4) and EnableUserShadowStackStrictMode (0x10). */
struct PolicyAnswer {
    const char *name;
    BOOL answered;
    DWORD flags;  // what the call writes, where it answers
    DWORD error;  // the call's error, where it does not
    ShadowStack verdict;
};

const PolicyAnswer policyAnswers[] = {
    {"enabled", TRUE, 0x1, 0, ShadowStack::on},
    {"enabled-strict", TRUE, 0x11, 0, ShadowStack::on},
    {"none", TRUE, 0x0, 0, ShadowStack::off},
    {"audit-only", TRUE, 0x2, 0, ShadowStack::off},
    {"context-validation-only", TRUE, 0x4, 0, ShadowStack::off},
    {"refused", FALSE, 0, ERROR_INVALID_PARAMETER, ShadowStack::unread},
    {"access-denied", FALSE, 0, ERROR_ACCESS_DENIED, ShadowStack::unread},
};

/* ProcessUserShadowStackPolicy as PROCESS_MITIGATION_POLICY numbers it:
 * ProcessSideChannelIsolationPolicy is 14, and it comes next. */
const int documentedUserShadowStackPolicy = 15;

const PolicyAnswer *policyAnswer = nullptr;
struct {
    HANDLE process;
    int policy;
    SIZE_T size;
} policyCall;

/* GetProcessMitigationPolicy as Windows answers it: a policy of another
 * number or a buffer of another size than the one asked about is refused,
 * as any policy that it does not know. */
BOOL WINAPI AnswerPolicy(HANDLE process, int policy, PVOID buffer, SIZE_T size)
{
    policyCall = {process, policy, size};
    if (policy != documentedUserShadowStackPolicy || size != sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!policyAnswer->answered) {
        SetLastError(policyAnswer->error);
        return FALSE;
    }
    std::memcpy(buffer, &policyAnswer->flags, sizeof(DWORD));
    return TRUE;
}

const char *VerdictName(ShadowStack verdict)
{
    const char *const names[] = {"on", "off", "unread"};
    return names[static_cast<int>(verdict)];
}

/* The probe's reading of its policy, for each answer, under Wine too. */
void ShadowStackPolicyRead(const Context &)
{
    const HANDLE process = GetCurrentProcess();
    for (const PolicyAnswer &answer : policyAnswers) {
        policyAnswer = &answer;
        policyCall = {NULL, -1, 0};
        ShadowStackReading reading = ReadShadowStack(AnswerPolicy, process);
        std::string row = std::string("for the answer ") + answer.name + ", ";
        ExpectEqual(documentedUserShadowStackPolicy, policyCall.policy,
                    row + "the policy that the probe asks for (ProcessUserShadowStackPolicy)");
        ExpectEqual(sizeof(DWORD), policyCall.size, row + "the size of the probe's buffer");
        Expect(policyCall.process == process, row + "the probe asked about another process than the one named");
        Expect(reading.verdict == answer.verdict,
               row + "the verdict is " + VerdictName(reading.verdict) + ", expected " + VerdictName(answer.verdict));
        if (answer.answered)
            ExpectEqual(answer.flags, reading.flags, row + "the flags read");
        else
            ExpectEqual(answer.error, reading.error, row + "the error read");
    }
}

/* Each failure's Windows text, as English Windows has it. */
void WindowsTextsAreWindows(const Context &)
{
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

/* A case of the group: the files of the kit beside the driver that it
 * runs, checked before anything else; and what Wine does not do, for which
 * it is skipped under Wine, or none where it runs under Wine too. */
struct WindowsOnlyCase {
    const char *name;
    bool usesVarnel;
    std::vector<const wchar_t *> files;
    const char *wineLacks;
    void (*run)(const Context &);
};

void RunWindowsOnly(const WindowsOnlyCase &testCase, const Context &context)
{
    if (testCase.usesVarnel)
        Require(FileExists(context.exe), "there is no " + Shown(context.exe));
    for (const wchar_t *file : testCase.files)
        Require(FileExists(Probe(file)), "the kit has no " + Shown(file) + " beside the driver");
    if (testCase.wineLacks != nullptr && UnderWine())
        return Skip(testCase.wineLacks);
    testCase.run(context);
}

void X86HasNoShadowStack(const Context &)
{
    Skip("x86 exes ask for no user shadow stack: CETCOMPAT is for x64 exes");
}

}

std::vector<Case> WindowsOnlyCases()
{
    const char *const noGuard = "Wine does not enforce Control Flow Guard";
    const WindowsOnlyCase windowsOnly[] = {
        {"mitigations", true, {}, "Wine does not apply the mitigations that an exe's headers ask for", MitigationsOn},
        {"random-base",
         true,
         {},
         "Wine does not load an exe at a base of its own choosing: it takes the preferred one when it is free",
         BaseDiffersBetweenStarts},
        {"guard.listed-call", false, {guardProbe}, noGuard, ListedCallReturns},
        {"guard.call-into-middle",
         false,
         {guardProbe},
         noGuard,
         [](const Context &) { UnlistedCallFastFails(L"middle"); }},
        {"guard.unlisted-call",
         false,
         {guardProbe},
         noGuard,
         [](const Context &) { UnlistedCallFastFails(L"unlisted"); }},
        {"cookie-seeded-by-loader",
         false,
         {entryGuardProbe},
         "Wine does not seed the security cookie as Windows' loader does: its own code seeds it",
         LoaderSeedsCookie},
        {"dependent-load-flags",
         false,
         {dependentLoadProbe, loadProbe, plantedDll},
         "Wine does not read an exe's DependentLoadFlags",
         ImportsFromSystem32Only},
        {"shadow-stack", false, x64 ? std::vector<const wchar_t *>{shadowStackProbe} : std::vector<const wchar_t *>{},
         "Wine does not keep user shadow stacks", x64 ? ShadowStackStopsReturn : X86HasNoShadowStack},
        {"shadow-stack.policy-reading", false, {}, nullptr, ShadowStackPolicyRead},
        {"error-texts",
         false,
         {},
         "Wine does not word the system's messages as English Windows does",
         WindowsTextsAreWindows},
    };
    std::vector<Case> cases;
    for (const WindowsOnlyCase &testCase : windowsOnly)
        cases.push_back({testCase.name, [testCase](const Context &context) { RunWindowsOnly(testCase, context); }});
    return cases;
}
