/* What the exe's start-up runtime must do, seen from outside: a failed
 * stack check ends the process at once, with no handler, box or debugger;
 * the stack guard differs from run to run; no crypto provider is loaded to
 * seed it; and no DLL that the program loads once it runs is taken from the
 * exe's own folder. The probes that these cases run are built beside the
 * driver (probes/). */
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>

#include "cases.h"
#include "check.h"
#include "child_process.h"
#include "dialog_checks.h"
#include "files.h"
#include "loader_trace.h"
#include "resource.h"
#include "user_input.h"
#include "varnel_app.h"

namespace {

const DWORD stackBufferOverrun = 0xC0000409;
const DWORD failureTimeout = 1000;
const DWORD probeTimeout = 20000;

/* Four times the probe's stack array: past its guard and the return address. */
const wchar_t overflowLength[] = L"64";

/* What a crash would start instead of ending: Wine's debugger, Windows' error reporting. */
const wchar_t *const debuggers[] = {L"winedbg.exe", L"WerFault.exe", L"drwtsn32.exe"};

std::wstring StartupProbe()
{
    return DriverFolder() + L"\\startup_probe.exe";
}

std::wstring Quoted(const std::wstring &text)
{
    return L"\"" + text + L"\"";
}

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(value));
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
std::vector<std::wstring> TracedLoadsOf(DWORD processId)
{
    std::wstring file = DriverVariable(L"VARNEL_E2E_WINE_STDERR");
    Require(!file.empty() && FileExists(file),
            "VARNEL_E2E_WINE_STDERR does not name the file that the driver's standard error goes to");
    return TracedLoads(FileBytes(file), processId);
}

/* What a person would do with the dialog once: a lookup, a failure with its
 * box dismissed, and closing it. */
void LookupFailAndClose(VarnelApp &app)
{
    ExpectLookup(app, IDC_SID, L"SYSTEM");
    ExpectLookup(app, IDC_NAME, L"garbage");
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

/* The probe overflows a stack array after it has said so through the event,
 * which the case times the end from: a loaded machine may take longer than
 * the limit just to start Wine's process. */
void OverflowEndsAtOnce(const std::wstring &mode)
{
    ScratchFolder scratch(L"overflow");
    std::wstring marker = scratch.File(L"handler-ran");
    std::wstring eventName = L"varnel-e2e-overflow-" + std::to_wstring(GetCurrentProcessId());
    HANDLE overflowing = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
    Require(overflowing != NULL, "CreateEventW failed");

    Screen before = Look();
    Screen seen;
    Child probe(StartupProbe(), {mode + L" " + overflowLength + L" " + Quoted(marker) + L" " + eventName});
    HANDLE started[] = {overflowing, probe.Process()};
    DWORD first = WaitForMultipleObjects(ARRAYSIZE(started), started, FALSE, probeTimeout);
    CloseHandle(overflowing);
    Require(first == WAIT_OBJECT_0, first == WAIT_OBJECT_0 + 1
                                        ? "the probe ended before it overflowed"
                                        : "the probe did not overflow within " + std::to_string(probeTimeout) + " ms");

    DWORD start = GetTickCount();
    while (WaitForSingleObject(probe.Process(), 10) == WAIT_TIMEOUT && GetTickCount() - start < failureTimeout)
        NoteNew(before, seen);
    Require(WaitForSingleObject(probe.Process(), 0) == WAIT_OBJECT_0,
            "the probe had not ended " + std::to_string(failureTimeout) + " ms after its overflow");
    /* A debugger that Wine starts for an unhandled exception shows its box
     * after the process has gone. */
    for (DWORD after = GetTickCount(); GetTickCount() - after < 300; Sleep(10))
        NoteNew(before, seen);

    DWORD code = probe.Wait(0, "the probe");
    Expect(code == stackBufferOverrun, "the probe's exit code is " + Hex(code) + ", expected " + Hex(stackBufferOverrun));
    if (FileExists(marker))
        Expect(false, "the probe's " + FileBytes(marker) + " ran");
}

unsigned long long ProbeGuard(const ScratchFolder &scratch, int run)
{
    std::wstring file = scratch.File(L"guard-" + std::to_wstring(run));
    Child probe(StartupProbe(), {L"guard " + Quoted(file)});
    ExpectEqual(0, probe.Wait(probeTimeout, "the guard probe"), "the guard probe's exit code");
    std::string text = FileBytes(file);
    char *end = nullptr;
    unsigned long long guard = std::strtoull(text.c_str(), &end, 16);
    Require(end != text.c_str() && *end == '\0', "the guard probe wrote " + Shown(std::wstring(text.begin(), text.end())));
    return guard;
}

void GuardDiffersFromRunToRun(const Context &)
{
    ScratchFolder scratch(L"guard");
    unsigned long long first = ProbeGuard(scratch, 1);
    unsigned long long second = ProbeGuard(scratch, 2);
    Expect(first != 0 && second != 0, "a guard is zero");
    Expect(first != second, "two runs have the same guard, " + std::to_string(first));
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
 * and closing, beyond those that a probe with the same imports and start-up
 * loads before it ends at once: the ones that the loader brings in before
 * any code of the exe runs. */
std::vector<std::wstring> LoadedOnceRunning(const std::wstring &exe)
{
    std::set<std::wstring> imports = ImportedDlls(exe);
    std::set<std::wstring> probeImports = ImportedDlls(StartupProbe());
    Require(imports == probeImports, "varnel.exe imports " + Listed({imports.begin(), imports.end()}) +
                                         ", the start-up probe " + Listed({probeImports.begin(), probeImports.end()}));
    DWORD varnelId = 0;
    {
        VarnelApp app(exe, Traced(L""));
        varnelId = app.ProcessId();
        LookupFailAndClose(app);
    }
    Child probe(StartupProbe(), Traced(L"exit"));
    ExpectEqual(0, probe.Wait(probeTimeout, "the start-up probe"), "the start-up probe's exit code");
    std::vector<std::wstring> atStart = TracedLoadsOf(probe.ProcessId());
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
    return {
        {"overflow.stack-cookie", [](const Context &) { OverflowEndsAtOnce(L"overflow-cookie"); }},
        {"overflow.fortified-copy", [](const Context &) { OverflowEndsAtOnce(L"overflow-copy"); }},
        {"guard", GuardDiffersFromRunToRun},
        {"modules", NoCryptoProvider},
        {"planting", NoDllFromTheExeFolder},
    };
}
