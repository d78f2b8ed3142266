/* What the process-start cases share: the probes that they run, which are
 * built beside the driver (probes/, tests.cmake), and how a case reads what
 * a probe did. What the start-up runtime must do, and why,
 * is in docs/startup.md. */
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cases.h"
#include "check.h"
#include "child_process.h"
#include "files.h"
#include "probes/probe_exit_codes.h"
#include "unseeded_guard.h"

const DWORD stackBufferOverrun = 0xC0000409;
const DWORD probeTimeout = 20000;

/* What the debugger of a process that failed fast with CODE was told, as
 * Described() says it: one exception, at its second chance, since the
 * process's own handlers are skipped, with the code as its parameter. */
inline std::string FastFailSeen(DWORD code)
{
    return Hex(stackBufferOverrun) + " second chance, parameter " + Hex(code);
}

/* The probes (see tests.cmake): built as varnel.exe is; the same with a
 * guard that only the runtime seeds and no advapi32 import; that one with
 * a random source that gives what the case asks for; that one with
 * varnel.exe's imports and the lookups of a Windows without
 * SetDefaultDllDirectories and fast-fail; and one with varnel.exe's imports
 * whose entry point ends it at once. */
const wchar_t startupProbe[] = L"startup_probe.exe";
const wchar_t unseededProbe[] = L"unseeded_probe.exe";
const wchar_t weakRandomProbe[] = L"weak_random_probe.exe";
const wchar_t oldWindowsProbe[] = L"old_windows_probe.exe";
const wchar_t atOnceProbe[] = L"at_once_probe.exe";

std::wstring Quoted(const std::wstring &text);
std::string Listed(const std::vector<std::wstring> &names);

/* The start-up probe's exit CODE, with what it says where it says
 * something (probes/probe_exit_codes.h). */
std::string ProbeExit(DWORD code);
