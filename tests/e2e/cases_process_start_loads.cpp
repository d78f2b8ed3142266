/* What the exe loads: the DLL search is restricted before anything else
 * runs, a Windows without the restriction loads nothing more than the
 * loader does, no crypto provider is loaded, and no DLL that the program
 * loads once it runs is taken from the exe's own folder.
 *
 * Under the group's test the facts come from Wine's traces, which the
 * test's wrapper writes to a file that it names (with_wine_stderr.sh). On
 * Windows, and under Wine where nothing names one (the kit's runner
 * started under plain Wine, as a user would), the driver takes them as the
 * children's debugger: from the loader's LOAD_DLL_DEBUG_EVENTs, with the
 * path of each DLL, and from breakpoints of its own. */
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

#include "debugged_process.h"
#include "dialog_checks.h"
#include "files.h"
#include "loader_trace.h"
#include "resource.h"
#include "under_wine.h"
#include "user_input.h"
#include "varnel_app.h"

#include "check.h"
#include "process_start.h"

namespace {

/* Wine writes a child's trace to the Unix standard error that the child
 * inherits, which is the driver's: the group's test sends that to a file
 * and names it here. Nothing is named on Windows. */
std::wstring WineTraceFile()
{
    return UnderWine() ? DriverVariable(L"VARNEL_E2E_WINE_STDERR") : std::wstring();
}

std::string WineTrace()
{
    std::wstring file = WineTraceFile();
    Require(FileExists(file), "VARNEL_E2E_WINE_STDERR names " + Shown(file) + ", which does not exist");
    return FileBytes(file);
}

std::wstring FileNameOf(const std::wstring &path)
{
    return LowerCase(path.substr(path.find_last_of(L"\\/") + 1));
}

std::wstring FolderOf(const std::wstring &path)
{
    size_t slash = path.find_last_of(L"\\/");
    return LowerCase(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

/* What one child loads, whichever way the case learns it: the child is
 * started with Options(), and once it has ended Names() are the DLLs that
 * it loaded, as TracedLoads has them, and Paths() their full paths where the
 * debugger told them (none from a trace). */
class Loads {
public:
    explicit Loads(const std::wstring &arguments) : traced_(!WineTraceFile().empty()), arguments_(arguments) {}

    ChildOptions Options()
    {
        if (traced_)
            return {arguments_, {{L"WINEDEBUG", DriverVariable(L"WINEDEBUG") + L",+pid,+loaddll"}}};
        return {arguments_, {}, 0, &debugger_};
    }

    std::vector<std::wstring> Names(DWORD processId)
    {
        if (traced_)
            return TracedLoads(WineTrace(), processId);
        std::vector<std::wstring> names;
        for (const std::wstring &path : Paths()) {
            std::wstring name = FileNameOf(path);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        return names;
    }

    std::vector<std::wstring> Paths()
    {
        if (traced_)
            return {};
        const std::vector<std::wstring> &paths = debugger_.Seen().loadedDlls;
        Require(std::count(paths.begin(), paths.end(), std::wstring()) == 0,
                "the debugger was told of a DLL without its path");
        return paths;
    }

private:
    bool traced_;
    std::wstring arguments_;
    DebuggerThread debugger_;
};

/* What the probe loads when run with ARGUMENTS; it must end with 0. */
std::vector<std::wstring> ProbeLoads(const wchar_t *probe, const std::wstring &arguments)
{
    Loads loads(arguments);
    DWORD processId = 0;
    {
        Child child(Probe(probe), loads.Options());
        ExpectEqual(0, child.Wait(probeTimeout, Shown(probe)), Shown(probe) + "'s exit code");
        processId = child.ProcessId();
    }
    return loads.Names(processId);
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

void RestrictionComesFirstInTrace()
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

/* A function of a DLL that the driver has loaded, at its address in a child
 * that has the same DLL: the child's base of the DLL by its name, plus the
 * function's offset in the driver's copy. */
ULONG_PTR AddressInChild(HANDLE child, const wchar_t *dll, const char *name)
{
    FARPROC function = GetProcAddress(GetModuleHandleW(dll), name);
    HMODULE own = NULL;
    Require(function != NULL && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                   reinterpret_cast<LPCWSTR>(function), &own),
            Shown(dll) + " has no " + name);
    WCHAR ownName[MAX_PATH];
    DWORD length = GetModuleBaseNameW(GetCurrentProcess(), own, ownName, ARRAYSIZE(ownName));
    Require(length > 0, "GetModuleBaseNameW failed on the driver's own module");
    HMODULE modules[512];
    DWORD needed = 0;
    Require(EnumProcessModules(child, modules, sizeof(modules), &needed) != FALSE && needed <= sizeof(modules),
            "EnumProcessModules failed on the child");
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
        WCHAR childName[MAX_PATH];
        DWORD childLength = GetModuleBaseNameW(child, modules[i], childName, ARRAYSIZE(childName));
        if (childLength == length && _wcsicmp(childName, ownName) == 0)
            return reinterpret_cast<ULONG_PTR>(modules[i]) +
                   (reinterpret_cast<ULONG_PTR>(function) - reinterpret_cast<ULONG_PTR>(own));
    }
    FailCase("the child has no " + Shown(std::wstring(ownName, length)) + " for " + name);
}

/* A breakpoint of the debugger's own: an int3 written over the first byte
 * of the code at its address, which a hit takes away again. */
struct Breakpoint {
    const char *name;
    ULONG_PTR address;
    BYTE original;
    bool armed;
};

bool WriteCode(HANDLE process, ULONG_PTR address, BYTE byte)
{
    void *at = reinterpret_cast<void *>(address);
    DWORD protection = 0;
    if (!VirtualProtectEx(process, at, 1, PAGE_EXECUTE_READWRITE, &protection))
        return false;
    SIZE_T written = 0;
    BOOL wrote = WriteProcessMemory(process, at, &byte, 1, &written);
    VirtualProtectEx(process, at, 1, protection, &protection);
    FlushInstructionCache(process, at, 1);
    return wrote && written == 1;
}

void Arm(HANDLE process, Breakpoint &breakpoint)
{
    SIZE_T read = 0;
    Require(ReadProcessMemory(process, reinterpret_cast<void *>(breakpoint.address), &breakpoint.original, 1, &read) &&
                read == 1 && WriteCode(process, breakpoint.address, 0xCC),
            std::string("cannot set a breakpoint at ") + breakpoint.name);
    breakpoint.armed = true;
}

void Disarm(HANDLE process, Breakpoint &breakpoint)
{
    if (breakpoint.armed)
        WriteCode(process, breakpoint.address, breakpoint.original);
    breakpoint.armed = false;
}

/* The first argument of the function whose first instruction the thread is
 * at: in rcx on x64, above the return address on x86. */
ULONG_PTR FirstArgument(HANDLE process, const CONTEXT &context)
{
#ifdef _M_X64
    (void)process;
    return context.Rcx;
#else
    DWORD argument = 0;
    SIZE_T read = 0;
    ReadProcessMemory(process, reinterpret_cast<void *>(context.Esp + 4), &argument, sizeof(argument), &read);
    return argument;
#endif
}

/* As the probe's debugger: a breakpoint at its entry point, and from there
 * at SetDefaultDllDirectories and at ntdll's LdrLoadDll, through which
 * every load of a DLL goes. The first of the two that the probe's code
 * reaches must be the restriction, for System32 alone. */
void RestrictionComesFirstToDebugger()
{
    for (const wchar_t *probe : restrictedExes) {
        HANDLE process = NULL;
        Breakpoint entry = {"the entry point", 0, 0, false};
        Breakpoint functions[] = {{"SetDefaultDllDirectories", 0, 0, false}, {"LdrLoadDll", 0, 0, false}};
        std::string first;
        ULONG_PTR argument = 0;
        auto hook = [&](const DEBUG_EVENT &event) {
            if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
                process = event.u.CreateProcessInfo.hProcess;
                entry.address = reinterpret_cast<ULONG_PTR>(event.u.CreateProcessInfo.lpStartAddress);
                Arm(process, entry);
                return false;
            }
            if (event.dwDebugEventCode != EXCEPTION_DEBUG_EVENT ||
                event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                return false;
            ULONG_PTR at = reinterpret_cast<ULONG_PTR>(event.u.Exception.ExceptionRecord.ExceptionAddress);
            Breakpoint *hit = entry.armed && entry.address == at ? &entry : nullptr;
            for (Breakpoint &function : functions)
                hit = function.armed && function.address == at ? &function : hit;
            if (hit == nullptr)
                return false;
            HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
            Require(thread != NULL && GetThreadContext(thread, &context), "cannot read the probe's thread");
            if (hit == &entry) {
                functions[0].address = AddressInChild(process, L"kernel32.dll", "SetDefaultDllDirectories");
                functions[1].address = AddressInChild(process, L"ntdll.dll", "LdrLoadDll");
                for (Breakpoint &function : functions)
                    Arm(process, function);
            } else {
                first = hit->name;
                argument = FirstArgument(process, context);
                for (Breakpoint &function : functions)
                    Disarm(process, function);
            }
            Disarm(process, *hit);
            /* Back to the instruction that the breakpoint stood in for. */
#ifdef _M_X64
            context.Rip = at;
#else
            context.Eip = at;
#endif
            SetThreadContext(thread, &context);
            CloseHandle(thread);
            return true;
        };
        PROCESS_INFORMATION child = StartChild(Probe(probe), {L"exit", {}, DEBUG_ONLY_THIS_PROCESS});
        DebuggedEnd end = FollowToEnd(child, probeTimeout, Shown(probe), hook);
        CloseHandle(child.hProcess);
        ExpectEqual(0, end.exitCode, Shown(probe) + "'s exit code");
        Expect(!entry.armed && entry.address != 0, Shown(probe) + " did not reach its entry point under the debugger");
        std::printf("    %s: the first of SetDefaultDllDirectories and LdrLoadDll after the entry point: %s(%s)\n",
                    Shown(probe).c_str(), first.empty() ? "neither" : first.c_str(), Hex(argument).c_str());
        Expect(first == "SetDefaultDllDirectories" && argument == LOAD_LIBRARY_SEARCH_SYSTEM32,
               Shown(probe) + "'s code reached " + (first.empty() ? "neither" : first) + " (" + Hex(argument) +
                   ") first after its entry point, expected SetDefaultDllDirectories(" +
                   Hex(LOAD_LIBRARY_SEARCH_SYSTEM32) + ")");
    }
}

void RestrictionComesFirst(const Context &)
{
    if (WineTraceFile().empty())
        RestrictionComesFirstToDebugger();
    else
        RestrictionComesFirstInTrace();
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

/* Idle, the program has no crypto provider among its modules, and none was
 * seen loaded and let go on the way. */
void NoCryptoProvider(const Context &context)
{
    const wchar_t *const providers[] = {L"rsaenh.dll", L"bcrypt.dll"};
    std::vector<std::wstring> modules;
    DWORD processId = 0;
    Loads loads(L"");
    {
        VarnelApp app(context.exe, loads.Options());
        processId = app.ProcessId();
        modules = ModulesOf(app.Process());
        PressKey(VK_ESCAPE);
        app.WaitForExit();
    }
    std::vector<std::wstring> loaded = loads.Names(processId);
    Require(std::count(modules.begin(), modules.end(), L"user32.dll") == 1,
            "user32.dll is not among varnel.exe's modules: " + Listed(modules));
    Require(std::count(loaded.begin(), loaded.end(), L"user32.dll") == 1,
            "no user32.dll was seen loaded: " + Listed(loaded));
    for (const wchar_t *provider : providers) {
        Expect(std::count(modules.begin(), modules.end(), provider) == 0,
               Shown(provider) + " is among the idle varnel.exe's modules");
        Expect(std::count(loaded.begin(), loaded.end(), provider) == 0,
               "varnel.exe loaded " + Shown(provider) + " on its way to idle");
    }
}

/* The folders that the system's own DLLs come from: System32 as the driver
 * sees it, and on 64-bit Windows both the native System32 and SysWOW64,
 * since the debugger of an x86 process is told of WoW64's own DLLs too; and
 * those that the paths' ntdll.dll, which the system maps into every
 * process itself, came from, which under Wine is the folder of its
 * built-in DLLs. */
std::vector<std::wstring> SystemFolders(const std::vector<std::wstring> &paths)
{
    std::vector<std::wstring> folders;
    WCHAR folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, ARRAYSIZE(folder));
    Require(length > 0 && length < ARRAYSIZE(folder), "GetSystemDirectoryW failed");
    folders.push_back(LowerCase(std::wstring(folder, length)));
    length = GetSystemWow64DirectoryW(folder, ARRAYSIZE(folder));
    if (length > 0 && length < ARRAYSIZE(folder))
        folders.push_back(LowerCase(std::wstring(folder, length)));
    length = GetWindowsDirectoryW(folder, ARRAYSIZE(folder));
    Require(length > 0 && length < ARRAYSIZE(folder), "GetWindowsDirectoryW failed");
    folders.push_back(LowerCase(std::wstring(folder, length) + L"\\system32"));
    for (const std::wstring &path : paths) {
        if (FileNameOf(path) == L"ntdll.dll")
            folders.push_back(FolderOf(path));
    }
    return folders;
}

/* Where the debugger told the paths of what EXE loaded: each from a system
 * folder, and none from the exe's own. */
void ExpectFromSystemFolders(const std::vector<std::wstring> &paths, const std::wstring &exe)
{
    if (paths.empty())
        return;
    WCHAR full[MAX_PATH];
    DWORD length = GetFullPathNameW(exe.c_str(), ARRAYSIZE(full), full, NULL);
    Require(length > 0 && length < ARRAYSIZE(full), "GetFullPathNameW failed for " + Shown(exe));
    std::wstring exeFolder = FolderOf(std::wstring(full, length));
    std::vector<std::wstring> folders = SystemFolders(paths);
    std::set<std::wstring> seen;
    for (const std::wstring &path : paths) {
        std::wstring folder = FolderOf(path);
        seen.insert(folder);
        Expect(folder != exeFolder, "varnel.exe loaded " + Shown(path) + " from its own folder");
        Expect(std::find(folders.begin(), folders.end(), folder) != folders.end(),
               "varnel.exe loaded " + Shown(path) + ", from none of the system's folders, " + Listed(folders));
    }
    std::printf("    the folders that varnel.exe's DLLs came from: %s\n", Listed({seen.begin(), seen.end()}).c_str());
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
    Loads loads(L"");
    {
        VarnelApp app(exe, loads.Options());
        varnelId = app.ProcessId();
        LookupFailAndClose(app);
    }
    ExpectFromSystemFolders(loads.Paths(), exe);
    std::vector<std::wstring> atStart = ProbeLoads(atOnceProbe, L"");
    std::printf("    loaded before the exe's code runs: %s\n", Listed(atStart).c_str());
    std::vector<std::wstring> later;
    for (const std::wstring &name : loads.Names(varnelId)) {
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
 * registry, as each of its processes starts. Windows needs nothing set. */
class NativeFirst {
public:
    NativeFirst(const std::wstring &exeName, const std::wstring &dll)
        : key_(L"Software\\Wine\\AppDefaults\\" + exeName + L"\\DllOverrides"), name_(dll), set_(UnderWine())
    {
        if (!set_)
            return;
        if (name_.size() > 4 && name_.compare(name_.size() - 4, 4, L".dll") == 0)
            name_.resize(name_.size() - 4);
        const wchar_t order[] = L"native,builtin";
        LONG set = RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), REG_SZ, order, sizeof(order));
        Require(set == ERROR_SUCCESS,
                "cannot set Wine's load order for " + Shown(dll) + ": error " + std::to_string(set));
    }
    ~NativeFirst()
    {
        if (set_)
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
    }
    NativeFirst(const NativeFirst &) = delete;
    NativeFirst &operator=(const NativeFirst &) = delete;

private:
    std::wstring key_;
    std::wstring name_;
    bool set_;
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

/* The known DLLs: the list above, and on Windows those that this Windows
 * lists, which may be more. */
std::set<std::wstring> KnownDlls()
{
    std::set<std::wstring> known(std::begin(knownDlls), std::end(knownDlls));
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return known;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD nameLength = ARRAYSIZE(name);
        WCHAR file[MAX_PATH];
        DWORD fileSize = sizeof(file) - sizeof(WCHAR);
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, NULL, &type, reinterpret_cast<BYTE *>(file), &fileSize) !=
            ERROR_SUCCESS)
            break;
        if (type == REG_SZ)
            known.insert(LowerCase(std::wstring(file, fileSize / sizeof(WCHAR)).c_str()));
    }
    RegCloseKey(key);
    return known;
}

void NoDllFromTheExeFolder(const Context &context)
{
    std::vector<std::wstring> later = LoadedOnceRunning(context.exe);
    Require(std::count(later.begin(), later.end(), L"uxtheme.dll") == 1,
            "uxtheme.dll is not among the DLLs that varnel.exe loads once running: " + Listed(later));
    std::set<std::wstring> knownHere = KnownDlls();
    std::vector<std::wstring> known;
    for (const std::wstring &dll : later) {
        if (knownHere.count(dll) == 1)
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
