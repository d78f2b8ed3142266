/* The driver as a debugger of one child. */
#include "debugged_process.h"

#include "check.h"
#include "child_process.h"

namespace {

/* The handles that a debug event hands to the debugger to close. */
void CloseEventHandles(const DEBUG_EVENT &event)
{
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != NULL)
        CloseHandle(event.u.CreateProcessInfo.hFile);
    if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != NULL)
        CloseHandle(event.u.LoadDll.hFile);
}

}

DebuggedEnd RunUnderDebugger(const std::wstring &exe, const std::wstring &arguments, DWORD milliseconds)
{
    PROCESS_INFORMATION child = StartChild(exe, {arguments, {}, DEBUG_ONLY_THIS_PROCESS});
    DebuggedEnd end = {{}, 0};
    bool initialBreakpoint = true;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        DEBUG_EVENT event = {};
        if (elapsed >= milliseconds || !WaitForDebugEvent(&event, milliseconds - elapsed)) {
            TerminateProcess(child.hProcess, 1);
            DebugActiveProcessStop(child.dwProcessId);
            CloseHandle(child.hProcess);
            FailCase(Shown(exe) + " did not end within " + std::to_string(milliseconds) + " ms under the debugger");
        }
        CloseEventHandles(event);
        DWORD continuation = DBG_CONTINUE;
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD &record = event.u.Exception.ExceptionRecord;
            if (initialBreakpoint && record.ExceptionCode == EXCEPTION_BREAKPOINT) {
                initialBreakpoint = false;
            } else {
                DWORD count = record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record.NumberParameters
                                                                                     : EXCEPTION_MAXIMUM_PARAMETERS;
                end.exceptions.push_back({record.ExceptionCode,
                                          event.u.Exception.dwFirstChance != 0,
                                          (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0,
                                          {record.ExceptionInformation, record.ExceptionInformation + count}});
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            }
        }
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            end.exitCode = event.u.ExitProcess.dwExitCode;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    WaitForSingleObject(child.hProcess, milliseconds);
    CloseHandle(child.hProcess);
    return end;
}
