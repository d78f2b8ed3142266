/* Which DLLs the loader brings into a process: those that an exe names in
 * its import table, and those that Wine's +loaddll trace says a process
 * loaded. Every name is a file name without its folder, in lower case. */
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

/* The DLLs named in the exe's import table, read from its file. */
std::set<std::wstring> ImportedDlls(const std::wstring &exe);

/* The DLLs that the trace says the process loaded, in order, each once, and
 * without the exe's own image, which Wine lists first. The trace's lines must
 * start with the process id, as +pid has them. */
std::vector<std::wstring> TracedLoads(const std::string &trace, DWORD processId);

std::wstring LowerCase(std::wstring text);
