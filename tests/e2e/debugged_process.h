/* Running a child as its debugger, to see what the system reports of the
 * way it ends and of what it loads: a debugger is told of every exception
 * in the child, even one that ends it without running any handler of its
 * own, and of every DLL that the loader maps into it. */
#pragma once

#include <windows.h>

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

/* Follows the debug events of CHILD, which this thread created with
 * DEBUG_ONLY_THIS_PROCESS, to its end, passing each exception but the
 * loader's breakpoints on to the child unhandled; a child that has not
 * ended within the time is ended and fails the case, as WHAT. */
DebuggedEnd FollowToEnd(const PROCESS_INFORMATION &child, DWORD milliseconds, const std::string &what);

/* That the debugger was told of the system's loader breakpoint; prints
 * every loader breakpoint that it was told of. */
void ExpectLoaderBreakpointsAt(CheckSite site, const DebuggedEnd &end);
#define ExpectLoaderBreakpoints(end) ExpectLoaderBreakpointsAt(CHECK_SITE, end)

/* Starts EXE with ARGUMENTS under the driver as its debugger and follows it
 * to its end. */
DebuggedEnd RunUnderDebugger(const std::wstring &exe, const std::wstring &arguments, DWORD milliseconds);
