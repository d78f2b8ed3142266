/* Which DLLs the loader brings into a process and what a process calls:
 * the DLLs that an exe names in its import table, and what Wine's +loaddll
 * and +relay traces say a process loaded and called. Every DLL name is a
 * file name without its folder, in lower case. */
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

/* The DLLs named in the import table of an exe of the driver's own
 * architecture, read from its file. */
std::set<std::wstring> ImportedDlls(const std::wstring &exe);

/* The DLLs that the trace says the process loaded, in order, each once, and
 * without the exe's own image, which Wine lists first. The trace's lines must
 * start with the process id, as +pid has them. */
std::vector<std::wstring> TracedLoads(const std::string &trace, DWORD processId);

/* The calls into DLLs that the relay trace shows the code of the process's
 * exe making, in order, each as Wine writes it: "KERNEL32.SetDefaultDllDirectories(00000800)".
 * The trace must have +loaddll, for where the exe was loaded. */
std::vector<std::string> TracedCallsOfExe(const std::string &trace, DWORD processId, const std::wstring &exe);

std::wstring LowerCase(std::wstring text);
