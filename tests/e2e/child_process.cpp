/* The driver's children and their environment blocks. */
#include "child_process.h"

#include <cstdio>
#include <map>

#include "check.h"
#include "debugged_process.h"
#include "start_retry.h"

namespace {

// Starts programs with CreateProcessW, directly or through a DebuggerThread, and holds them until
// they end. StartChild builds the command line and, only where the options set variables, an
// environment block, then repeats a failed start for as long as StartMayBeRetried allows. NoCase
// orders that block's names without regard to case, so that an option replaces the driver's
// variable however either is spelled. Child keeps the process handle, which Wait uses and the
// destructor closes.
struct NoCase {
    bool operator()(const std::wstring &a, const std::wstring &b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

/* The driver's environment with the options' variables set, as a block of
 * NAME=value strings sorted by name, which is how Windows keeps them. */
std::wstring EnvironmentBlock(const ChildOptions &options)
{
    std::map<std::wstring, std::wstring, NoCase> variables;
    LPWCH strings = GetEnvironmentStringsW();
    Require(strings != NULL, "GetEnvironmentStringsW failed");
    for (const wchar_t *entry = strings; *entry; entry += wcslen(entry) + 1) {
        /* Entries such as "=C:=C:\\" name a drive's folder: their name starts at the '='. */
        const wchar_t *equals = wcschr(entry + 1, L'=');
        if (equals != NULL)
            variables[std::wstring(entry, equals)] = equals + 1;
    }
    FreeEnvironmentStringsW(strings);
    // Goes after the driver's own entries so that the options win: "path" replaces the value of
    // "Path", though the map keeps the first spelling of the name.
    for (const auto &variable : options.variables)
        variables[variable.first] = variable.second;

    std::wstring block;
    for (const auto &variable : variables)
        block += variable.first + L"=" + variable.second + L'\0';
    // Each string has its own terminator and the one added here ends the block, as in
    // "A=1\0B=2\0\0".
    return block + L'\0';
}

}

PROCESS_INFORMATION StartChild(const std::wstring &exe, const ChildOptions &options)
{
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!options.arguments.empty())
        commandLine += L" " + options.arguments;
    if (options.commandLine != nullptr)
        commandLine = options.commandLine;
    std::wstring environment = options.variables.empty() ? std::wstring() : EnvironmentBlock(options);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = options.startupFlags;
    startup.wShowWindow = options.showWindow;
    PROCESS_INFORMATION process = {};
    /* Once CreateProcessW has succeeded the child is the case's, whatever it
     * then does. */
    for (int attempt = 1;; ++attempt) {
        DWORD flags = CREATE_UNICODE_ENVIRONMENT | options.creationFlags;
        // With no variables set the block is NULL, and the child inherits the driver's environment
        // unchanged.
        void *block = environment.empty() ? NULL : &environment[0];
        BOOL created = options.debugger != nullptr
                           ? options.debugger->Create(exe, commandLine, flags, block, startup, process)
                           : CreateProcessW(exe.c_str(), &commandLine[0], NULL, NULL, FALSE, flags, block, NULL,
                                            &startup, &process);
        if (created)
            break;
        DWORD error = GetLastError();
        if (!StartMayBeRetried(error, attempt))
            FailCase("cannot start " + Shown(exe) + ": error " + std::to_string(error) +
                     (attempt > 1 ? " (attempt " + std::to_string(attempt) + ")" : ""));
        std::printf("    retry: starting %s failed with error %lu before it ran (attempt %d of %d)\n",
                    Shown(exe).c_str(), error, attempt, startAttempts);
        std::fflush(stdout);
        PauseBeforeRetry(attempt);
    }
    // The caller is left with one handle to close, hProcess.
    CloseHandle(process.hThread);
    process.hThread = NULL;
    return process;
}

std::wstring DriverVariable(const std::wstring &name)
{
    WCHAR value[4096];
    DWORD length = GetEnvironmentVariableW(name.c_str(), value, ARRAYSIZE(value));
    // On success the length excludes the terminator, and for a value that does not fit it is the
    // size needed, so 4095 characters pass and 4096 fail. An unset variable gives 0, and so an
    // empty string.
    Require(length < ARRAYSIZE(value), "the driver's " + Shown(name) + " is too long");
    return std::wstring(value, length);
}

Child::Child(const std::wstring &exe, const ChildOptions &options) : process_(StartChild(exe, options)) {}

Child::~Child()
{
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        // TerminateProcess only begins the end, so the destructor gives the process up to five
        // seconds to be gone.
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hProcess);
}

DWORD Child::Wait(DWORD milliseconds, const std::string &what) const
{
    if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0)
        FailCase(what + " did not end within " + std::to_string(milliseconds) + " ms");
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}
