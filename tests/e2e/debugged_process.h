/* Running a child as its debugger, to see what the system reports of the
 * way it ends and of what it loads: a debugger is told of every exception
 * in the child, even one that ends it without running any handler of its
 * own, and of every DLL that the loader maps into it. */
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "check.h"

struct ExceptionReport {
    DWORD code;
    bool firstChance;
    bool continuable;
    std::vector<ULONG_PTR> information;  // the record's parameters
};

struct DebuggedEnd {
    /* The breakpoints that the loader raises in every debugged process
     * before its entry point runs, each named: the system's, and in an x86
     * process on 64-bit Windows WoW64's too (STATUS_WX86_BREAKPOINT). */
    std::vector<std::string> loaderBreakpoints;
    /* Every other exception reported. */
    std::vector<ExceptionReport> exceptions;
    /* The full path of each DLL mapped into the child, in the order of the
     * loads; empty where the system gave none. */
    std::vector<std::wstring> loadedDlls;
    DWORD exitCode;
};

/* Each report as "0xC0000409 second chance, parameter 0x0000000A", joined
 * by "; ", or "no exception". */
std::string Described(const std::vector<ExceptionReport> &exceptions);

/* Shown each debug event before anything else; returns whether the event
 * was an exception of its own making, which is continued as handled and not
 * reported. */
using DebugEventHook = std::function<bool(const DEBUG_EVENT &event)>;

/* Follows the debug events of CHILD, which this thread created with
 * DEBUG_ONLY_THIS_PROCESS, to its end, passing each exception but the
 * loader's breakpoints on to the child unhandled; a child that has not
 * ended within the time is ended and fails the case, as WHAT. */
DebuggedEnd FollowToEnd(const PROCESS_INFORMATION &child, DWORD milliseconds, const std::string &what,
                        const DebugEventHook &hook = nullptr);

/* A debugger on a thread of its own, for a child that the case works from
 * its own thread meanwhile, such as a VarnelApp: a child started with it
 * (ChildOptions::debugger) is created by that thread, which follows it to
 * its end. The child's owner ends it; what the debugger saw is read after. */
class DebuggerThread {
public:
    DebuggerThread() = default;
    ~DebuggerThread();
    DebuggerThread(const DebuggerThread &) = delete;
    DebuggerThread &operator=(const DebuggerThread &) = delete;

    /* CreateProcessW's work, done on the debugger's thread with
     * DEBUG_ONLY_THIS_PROCESS added to FLAGS; sets the error where it fails. */
    BOOL Create(const std::wstring &exe, std::wstring &commandLine, DWORD flags, void *environment,
                const STARTUPINFOW &startup, PROCESS_INFORMATION &process);

    /* What the debugger saw, once the child has ended; a failed case where
     * the debugger could not follow it there. */
    const DebuggedEnd &Seen();

private:
    static DWORD WINAPI Follow(LPVOID self);

    HANDLE thread_ = NULL;
    HANDLE created_ = NULL;
    std::wstring exe_;
    std::wstring commandLine_;
    DWORD flags_ = 0;
    void *environment_ = nullptr;
    STARTUPINFOW startup_ = {};
    BOOL started_ = FALSE;
    DWORD error_ = 0;
    PROCESS_INFORMATION child_ = {};
    HANDLE followed_ = NULL;
    DebuggedEnd end_ = {};
    std::string failure_;
};

/* That the debugger was told of the system's loader breakpoint; prints
 * every loader breakpoint that it was told of. */
void ExpectLoaderBreakpointsAt(CheckSite site, const DebuggedEnd &end);
#define ExpectLoaderBreakpoints(end) ExpectLoaderBreakpointsAt(CHECK_SITE, end)

/* Starts EXE with ARGUMENTS under the driver as its debugger and follows it
 * to its end. */
DebuggedEnd RunUnderDebugger(const std::wstring &exe, const std::wstring &arguments, DWORD milliseconds);
