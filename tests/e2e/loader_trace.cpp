/* Reading import tables and Wine's loader trace. */
#include "loader_trace.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "pe_image.h"

namespace {

/* The project's PE reader opens files by their narrow names. */
std::string NarrowPath(const std::wstring &path)
{
    int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, NULL, 0, NULL, NULL);
    Require(size > 0, "cannot convert " + Shown(path) + " to a narrow path");
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &narrow[0], size, NULL, NULL);
    narrow.resize(static_cast<size_t>(size) - 1);
    return narrow;
}

}

std::wstring LowerCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
    return text;
}

std::set<std::wstring> ImportedDlls(const std::wstring &exe)
{
    std::set<std::wstring> names;
    for (const pe::Import &import : pe::ReadImports(pe::ReadImage(NarrowPath(exe))))
        names.insert(LowerCase(std::wstring(import.dll.begin(), import.dll.end())));
    return names;
}

std::vector<std::wstring> TracedLoads(const std::string &trace, DWORD processId)
{
    /* Wine writes each load as
     *   0134:0138:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\user32.dll" at ...: builtin
     * with the process and thread ids first and the path's backslashes doubled. */
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%04lx:", static_cast<unsigned long>(processId));
    const std::string opening = "Loaded L\"";
    std::vector<std::wstring> names;
    for (size_t line = 0; line < trace.size();) {
        size_t end = std::min(trace.find('\n', line), trace.size());
        size_t at = trace.find(opening, line);
        if (trace.compare(line, std::strlen(prefix), prefix) == 0 && at < end) {
            at += opening.size();
            size_t closing = trace.find('"', at);
            std::string path = trace.substr(at, std::min(closing, end) - at);
            std::string file = path.substr(path.find_last_of("\\/") + 1);
            std::wstring name = LowerCase(std::wstring(file.begin(), file.end()));
            bool exe = name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0;
            if (!exe && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        line = end + 1;
    }
    return names;
}
