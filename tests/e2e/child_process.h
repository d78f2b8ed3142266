/* Starting a program as the driver's child, with the environment that a
 * case gives it. Under Wine the child takes WINEDEBUG from that environment,
 * but WINEDLLOVERRIDES only from the Unix environment that it inherits from
 * the driver as it is. */
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class DebuggerThread;

struct ChildOptions {
    std::wstring arguments = L"";  // after the exe's quoted path
    /* Set in the child's environment, over what the driver's holds. */
    std::vector<std::pair<std::wstring, std::wstring>> variables = {};
    /* CreateProcessW's flags beyond those that every child gets. */
    DWORD creationFlags = 0;
    /* The debugger that creates the child and follows it, if any. */
    DebuggerThread *debugger = nullptr;
    /* The whole command line, name and all, in place of the exe's quoted
     * path and the arguments, for a case about the command line itself. */
    const wchar_t *commandLine = nullptr;
    /* The start-up information's flags and show value. */
    DWORD startupFlags = 0;
    WORD showWindow = 0;
};

/* The started child, its thread's handle closed, or a failed case. */
PROCESS_INFORMATION StartChild(const std::wstring &exe, const ChildOptions &options);

/* A child that the case waits for; one still running when it goes is ended. */
class Child {
public:
    Child(const std::wstring &exe, const ChildOptions &options);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    HANDLE Process() const { return process_.hProcess; }
    DWORD ProcessId() const { return process_.dwProcessId; }

    /* The exit code once the child has ended within the time, or a failed case. */
    DWORD Wait(DWORD milliseconds, const std::string &what) const;

private:
    PROCESS_INFORMATION process_;
};

/* A variable of the driver's environment, empty when it is not set. */
std::wstring DriverVariable(const std::wstring &name);
