/* What the exe loads: the DLL search is restricted before anything else
 * runs, a Windows without the restriction loads nothing more than the
 * loader does, no crypto provider is loaded, and no DLL that the program
 * loads once it runs is taken from the exe's own folder. */
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

#include "dialog_checks.h"
#include "files.h"
#include "loader_trace.h"
#include "resource.h"
#include "user_input.h"
#include "varnel_app.h"

#include "check.h"
#include "process_start.h"

namespace {

/* What a person would do with the dialog once: a lookup, a failure with its
 * box dismissed, and closing it. */
void LookupFailAndClose(VarnelApp &app)
{
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
    ExpectLookup(app, IDC_NAME, L"garbage", FailsWith(invalidSid));
    PressKey(VK_ESCAPE);
    ExpectEqual(0, app.WaitForExit(), "varnel.exe's exit code");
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

/* Wine's relay trace of each GUI exe's own calls: the first call that
 * changes anything is the runtime's SetDefaultDllDirectories, for System32
 * alone, before anything else of the runtime (the guard's seeding) or of
 * the C runtime (its start-up, constructors) runs; only lookups may come
 * before it. A console exe is left out: MinGW's TLS callbacks run in it
 * before any entry point. Each probe is started with "exit" and must end
 * with 0. */
const wchar_t *const restrictedExes[] = {startupProbe, unseededProbe};

/* Calls, as Wine writes them, that only look something up. */
const char *const lookupCalls[] = {"KERNEL32.GetModuleHandleW(", "KERNEL32.GetProcAddress("};

bool StartsWith(const std::string &text, const char *start)
{
    return text.compare(0, std::strlen(start), start) == 0;
}

void RestrictionComesFirst(const Context &)
{
    const char restriction[] = "KERNEL32.SetDefaultDllDirectories(";
    const char systemOnly[] = "(00000800)";
    for (const wchar_t *probe : restrictedExes) {
        std::wstring exe = Probe(probe);
        Child child(exe, {L"exit", {{L"WINEDEBUG", DriverVariable(L"WINEDEBUG") + L",+pid,+loaddll,+relay"}}});
        ExpectEqual(0, child.Wait(probeTimeout, Shown(probe)), Shown(probe) + "'s exit code");
        std::vector<std::string> calls = TracedCallsOfExe(WineTrace(), child.ProcessId(), exe);
        size_t first = 0;
        while (first < calls.size() &&
               std::any_of(std::begin(lookupCalls), std::end(lookupCalls),
                           [&](const char *lookup) { return StartsWith(calls[first], lookup); }))
            ++first;
        std::string seen;
        for (size_t i = 0; i < calls.size() && i <= first + 1; ++i)
            seen += "\n      " + calls[i];
        Expect(first < calls.size() && StartsWith(calls[first], restriction) &&
                   calls[first].find(systemOnly) != std::string::npos,
               Shown(probe) + "'s first call that is not a lookup is not " + restriction + "..." + systemOnly +
                   "; its first calls:" + seen);
    }
}

std::vector<std::wstring> ModulesOf(HANDLE process)
{
    HMODULE modules[512];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof(modules), &needed)) {
        DWORD error = GetLastError();
        FailCase("EnumProcessModules failed: error " + std::to_string(error));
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
        Require(set == ERROR_SUCCESS,
                "cannot set Wine's load order for " + Shown(dll) + ": error " + std::to_string(set));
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
        Expect(false, "the planted " + Shown(dll) +
                          " was not loaded even without the restriction, so its absence "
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
    L"advapi32.dll", L"clbcatq.dll",  L"combase.dll",  L"comdlg32.dll", L"coml2.dll",   L"difxapi.dll", L"gdi32.dll",
    L"gdiplus.dll",  L"imagehlp.dll", L"imm32.dll",    L"kernel32.dll", L"msctf.dll",   L"msvcrt.dll",  L"normaliz.dll",
    L"nsi.dll",      L"ole32.dll",    L"oleaut32.dll", L"psapi.dll",    L"rpcrt4.dll",  L"sechost.dll", L"setupapi.dll",
    L"shcore.dll",   L"shell32.dll",  L"shlwapi.dll",  L"user32.dll",   L"wldap32.dll", L"ws2_32.dll",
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

std::vector<Case> ProcessStartLoadCases()
{
    return {
        {"old-windows.loads-nothing", OldWindowsLoadsNothing},
        {"restriction-first", RestrictionComesFirst},
        {"modules", NoCryptoProvider},
        {"planting", NoDllFromTheExeFolder},
    };
}
