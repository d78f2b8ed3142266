/* Running a child as its debugger, to see what the system reports of the
 * way it ends: a debugger is told of every exception in the child, even one
 * that ends it without running any handler of its own. */
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ExceptionReport {
    DWORD code;
    bool firstChance;
    bool continuable;
    std::vector<ULONG_PTR> information;  // the record's parameters
};

struct DebuggedEnd {
    /* Every exception reported, but the breakpoint that the system raises in
     * each debugged process before its entry point runs. */
    std::vector<ExceptionReport> exceptions;
    DWORD exitCode;
};

/* Starts EXE with ARGUMENTS under the driver as its debugger and follows it
 * to its end, passing each exception on to the child unhandled; a child
 * that has not ended within the time is ended and fails the case. */
DebuggedEnd RunUnderDebugger(const std::wstring &exe, const std::wstring &arguments, DWORD milliseconds);
