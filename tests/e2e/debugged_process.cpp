/* The driver as a debugger of one child. */
#include "debugged_process.h"

#include <psapi.h>

#include <cstdio>

#include "check.h"
#include "child_process.h"

namespace {

/* How long a debugger thread follows a child that the case works: longer
 * than any case takes. */
const DWORD followTimeout = 600000;

/* STATUS_WX86_BREAKPOINT, which MinGW-w64 10's headers lack. */
const DWORD wow64Breakpoint = 0x4000001F;

/* The handles that a debug event hands to the debugger to close. */
void CloseEventHandles(const DEBUG_EVENT &event)
{
    // Only the file handles are closed here. The process and thread handles in the creation event
    // are the system's, which closes them once the exit events are continued.
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != NULL)
        CloseHandle(event.u.CreateProcessInfo.hFile);
    if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != NULL)
        CloseHandle(event.u.LoadDll.hFile);
}

/* A path as the system names a file's device ("\Device\HarddiskVolume2\..."),
 * with the drive letter that stands for that device in its place. */
std::wstring DrivePath(const std::wstring &devicePath)
{
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const wchar_t drive[] = {letter, L':', L'\0'};
        WCHAR device[MAX_PATH];
        DWORD length = QueryDosDeviceW(drive, device, ARRAYSIZE(device));
        if (length == 0)
            continue;
        std::wstring prefix(device);
        // The backslash must follow the prefix at once, or "\Device\HarddiskVolume1" would also
        // match a path on HarddiskVolume12. With C: standing for "\Device\HarddiskVolume2",
        // "\Device\HarddiskVolume2\Windows\a.dll" becomes "C:\Windows\a.dll".
        if (devicePath.compare(0, prefix.size(), prefix) == 0 && devicePath.size() > prefix.size() &&
            devicePath[prefix.size()] == L'\\')
            return drive + devicePath.substr(prefix.size());
    }
    return devicePath;
}

/* The loaded DLL's path: from its file where the event gives one, else from
 * the mapping, as for a known DLL, which the loader maps from a section. */
std::wstring LoadedPath(HANDLE process, const LOAD_DLL_DEBUG_INFO &load)
{
    WCHAR path[2 * MAX_PATH];
    if (load.hFile != NULL) {
        DWORD length =
            GetFinalPathNameByHandleW(load.hFile, path, ARRAYSIZE(path), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // A length of the buffer's size or more means that the path did not fit; the mapping is
        // then asked instead.
        if (length > 0 && length < ARRAYSIZE(path)) {
            std::wstring full(path, length);
            const std::wstring local = L"\\\\?\\";
            // The system answers in the form "\\?\C:\a.dll", of which the cases get "C:\a.dll".
            return full.compare(0, local.size(), local) == 0 ? full.substr(local.size()) : full;
        }
    }
    DWORD length = GetMappedFileNameW(process, load.lpBaseOfDll, path, ARRAYSIZE(path));
    return length > 0 && length < ARRAYSIZE(path) ? DrivePath(std::wstring(path, length)) : std::wstring();
}

}

std::string Described(const std::vector<ExceptionReport> &exceptions)
{
    std::string described;
    for (const ExceptionReport &report : exceptions) {
        described += (described.empty() ? "" : "; ") + Hex(report.code) +
                     (report.firstChance ? " first chance" : " second chance") +
                     (report.continuable ? ", continuable" : "") +
                     (report.information.empty() ? "" : ", parameter " + Hex(report.information[0]));
    }
    return described.empty() ? "no exception" : described;
}

void ExpectLoaderBreakpointsAt(CheckSite site, const DebuggedEnd &end)
{
    std::string named;
    for (const std::string &breakpoint : end.loaderBreakpoints)
        named += (named.empty() ? "" : ", ") + breakpoint;
    std::printf("    the loader's breakpoints: %s\n", named.empty() ? "none" : named.c_str());
    // Looks for the words that FollowToEnd puts in the entry, so the two texts must change
    // together. Only the first entry counts: WoW64's breakpoint ahead of the system's fails the
    // check.
    ExpectAt(site, !end.loaderBreakpoints.empty() && end.loaderBreakpoints[0].find("the system's") != std::string::npos,
             "the debugger was not told of the system's loader breakpoint first; it was told of " +
                 (named.empty() ? std::string("none") : named));
}

// Takes one event at a time, and the child stands still from WaitForDebugEvent until
// ContinueDebugEvent. It has to run on the thread that created the child, since the system gives
// debug events to that thread alone.
DebuggedEnd FollowToEnd(const PROCESS_INFORMATION &child, DWORD milliseconds, const std::string &what,
                        const DebugEventHook &hook)
{
    BOOL wow64 = FALSE;
    IsWow64Process(child.hProcess, &wow64);
    DebuggedEnd end = {{}, {}, {}, 0};
    bool systemBreakpointSeen = false;
    bool wow64BreakpointSeen = false;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        DEBUG_EVENT event = {};
        // The elapsed time is tested first because the unsigned difference would otherwise wrap to
        // a huge wait. With 600000 ms allowed and 599000 gone, the wait is at most 1000 ms.
        // Subtracting tick counts stays right when the counter itself wraps.
        if (elapsed >= milliseconds || !WaitForDebugEvent(&event, milliseconds - elapsed)) {
            TerminateProcess(child.hProcess, 1);
            DebugActiveProcessStop(child.dwProcessId);
            FailCase(what + " did not end within " + std::to_string(milliseconds) + " ms under the debugger");
        }
        // Has to come before CloseEventHandles, since LoadedPath reads the path through the
        // event's file handle.
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT)
            end.loadedDlls.push_back(LoadedPath(child.hProcess, event.u.LoadDll));
        bool hooked = hook && hook(event);
        CloseEventHandles(event);
        DWORD continuation = DBG_CONTINUE;
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT && !hooked) {
            const EXCEPTION_RECORD &record = event.u.Exception.ExceptionRecord;
            bool firstChance = event.u.Exception.dwFirstChance != 0;
            // Only the first such breakpoint is taken for the loader's; a later one is recorded
            // among the exceptions and passed to the child.
            if (firstChance && record.ExceptionCode == EXCEPTION_BREAKPOINT && !systemBreakpointSeen) {
                systemBreakpointSeen = true;
                end.loaderBreakpoints.push_back(Hex(record.ExceptionCode) + " (the system's)");
            } else if (firstChance && wow64 && record.ExceptionCode == wow64Breakpoint && !wow64BreakpointSeen) {
                wow64BreakpointSeen = true;
                end.loaderBreakpoints.push_back(Hex(record.ExceptionCode) + " (WoW64's)");
            } else {
                DWORD count = record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record.NumberParameters
                                                                                     : EXCEPTION_MAXIMUM_PARAMETERS;
                end.exceptions.push_back({record.ExceptionCode,
                                          firstChance,
                                          (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0,
                                          {record.ExceptionInformation, record.ExceptionInformation + count}});
                // The child's own handlers get their turn. If none takes the exception, the system
                // reports it again as a second chance, so one unhandled exception can fill two
                // entries.
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            }
        }
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            end.exitCode = event.u.ExitProcess.dwExitCode;
        // The exit event is continued too, before the loop ends, since the process cannot finish
        // until then; the wait after the loop lets it do so.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    WaitForSingleObject(child.hProcess, milliseconds);
    return end;
}

DebuggedEnd RunUnderDebugger(const std::wstring &exe, const std::wstring &arguments, DWORD milliseconds)
{
    PROCESS_INFORMATION child = StartChild(exe, {arguments, {}, DEBUG_ONLY_THIS_PROCESS});
    // Closes the process handle even when FollowToEnd throws on a timeout.
    struct Closed {
        HANDLE process;
        ~Closed() { CloseHandle(process); }
    } closed{child.hProcess};
    return FollowToEnd(child, milliseconds, Shown(exe));
}

DebuggerThread::~DebuggerThread()
{
    // The thread writes to this object's members, so its end is awaited before they go.
    if (thread_ != NULL) {
        /* The child's owner has ended it, or is about to; the thread sees it end. */
        WaitForSingleObject(thread_, followTimeout);
        CloseHandle(thread_);
    }
    if (created_ != NULL)
        CloseHandle(created_);
    if (followed_ != NULL)
        CloseHandle(followed_);
}

DWORD WINAPI DebuggerThread::Follow(LPVOID self)
{
    DebuggerThread &debugger = *static_cast<DebuggerThread *>(self);
    debugger.started_ = CreateProcessW(debugger.exe_.c_str(), &debugger.commandLine_[0], NULL, NULL, FALSE,
                                       debugger.flags_ | DEBUG_ONLY_THIS_PROCESS, debugger.environment_, NULL,
                                       &debugger.startup_, &debugger.child_);
    // The last error belongs to a thread, so it is stored here for Create to set again on the
    // caller's.
    debugger.error_ = GetLastError();
    /* The owner closes the handles that it is given when it is done with
     * them; the debugger follows the child through a handle of its own. */
    if (debugger.started_)
        DuplicateHandle(GetCurrentProcess(), debugger.child_.hProcess, GetCurrentProcess(), &debugger.followed_, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
    PROCESS_INFORMATION followed = debugger.child_;
    followed.hProcess = debugger.followed_;
    // Create reads started_, error_ and child_ once this is signalled, so they must be set before
    // it. It is signalled after a failed start too, or Create would wait forever.
    SetEvent(debugger.created_);
    if (!debugger.started_)
        return 0;
    try {
        // An exception that left the thread's function would end the whole driver, so the
        // failure's text is kept for Seen to report on the case's thread.
        debugger.end_ = FollowToEnd(followed, followTimeout, Shown(debugger.exe_));
    } catch (const CaseAborted &failure) {
        debugger.failure_ = failure.what();
    }
    return 0;
}

BOOL DebuggerThread::Create(const std::wstring &exe, std::wstring &commandLine, DWORD flags, void *environment,
                            const STARTUPINFOW &startup, PROCESS_INFORMATION &process)
{
    /* A start that failed, and is tried again, ended its thread. */
    if (thread_ != NULL) {
        // After a failed start Follow returns at once, so this wait is short; were a child still
        // being followed, it would last until that child ended.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = NULL;
    }
    if (created_ == NULL)
        created_ = CreateEventW(NULL, FALSE, FALSE, NULL);
    exe_ = exe;
    commandLine_ = commandLine;
    flags_ = flags;
    // Only the pointer is kept. The caller's block need last no longer than this call, which
    // returns after CreateProcessW is done with it.
    environment_ = environment;
    startup_ = startup;
    thread_ = created_ != NULL ? CreateThread(NULL, 0, Follow, this, 0, NULL) : NULL;
    if (thread_ == NULL)
        return FALSE;
    WaitForSingleObject(created_, INFINITE);
    if (!started_) {
        SetLastError(error_);
        return FALSE;
    }
    process = child_;
    return TRUE;
}

const DebuggedEnd &DebuggerThread::Seen()
{
    // Once the thread has ended nothing writes to end_ any more, so it can be read without a lock.
    // The reference returned lasts as long as this object.
    Require(thread_ != NULL && WaitForSingleObject(thread_, followTimeout) == WAIT_OBJECT_0,
            "the debugger did not see " + Shown(exe_) + " end");
    Require(failure_.empty(), "the debugger of " + Shown(exe_) + ": " + failure_);
    return end_;
}
