/* Resident memory of another process, under Wine from Linux's /proc. */
#include "resident_memory.h"

#include <psapi.h>

#include <cstdlib>
#include <vector>

namespace {

using DosFileName = WCHAR *(CDECL *)(const char *unixName);

/* The start of a /proc file, in one read: all that matters of a command
 * line, and the whole of a status, which is well under a page. Empty when
 * it cannot be read, as when the process has just ended. */
std::string ProcFileStart(const std::wstring &path)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char start[4096];
    DWORD read = 0;
    if (!ReadFile(file, start, sizeof(start), &read, NULL))
        read = 0;
    CloseHandle(file);
    return std::string(start, read);
}

/* The second of the arguments, which are separated by zero bytes. */
std::string FirstArgument(const std::string &commandLine)
{
    size_t start = commandLine.find('\0');
    if (start == std::string::npos)
        return "";
    size_t end = commandLine.find('\0', start + 1);
    return commandLine.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

/* A figure in KiB from the Linux process's status, such as "VmRSS:  19936 kB". */
bool StatusKiB(const std::string &status, const std::string &key, unsigned long long &kib)
{
    size_t line = status.find("\n" + key + ":");
    if (line == std::string::npos)
        return false;
    kib = std::strtoull(status.c_str() + line + key.size() + 2, NULL, 10);
    return true;
}

}

std::string FindLinuxStatusFile(const std::string &tag, std::wstring &statusFile)
{
    statusFile.clear();
    auto dosFileName = reinterpret_cast<DosFileName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dosFileName == NULL)
        return "";
    WCHAR *procName = dosFileName("/proc");
    if (procName == NULL)
        return "Wine cannot name /proc";
    std::wstring procDir = procName;
    HeapFree(GetProcessHeap(), 0, procName);

    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((procDir + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return "cannot list /proc";
    do {
        if (entry.cFileName[0] < L'0' || entry.cFileName[0] > L'9')
            continue;
        std::wstring dir = procDir + L"\\" + entry.cFileName;
        if (FirstArgument(ProcFileStart(dir + L"\\cmdline")) == tag)
            matches.push_back(dir);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    if (matches.size() != 1)
        return "expected one Linux process with the first argument " + tag + ", found " +
               std::to_string(matches.size());
    statusFile = matches[0] + L"\\status";
    return "";
}

std::string ReadResidentKiB(HANDLE process, const std::wstring &statusFile, unsigned long long &kib)
{
    if (statusFile.empty()) {
        PROCESS_MEMORY_COUNTERS counters = {};
        if (!GetProcessMemoryInfo(process, &counters, sizeof(counters)))
            return "GetProcessMemoryInfo failed";
        kib = counters.WorkingSetSize / 1024;
        return "";
    }
    std::string status = ProcFileStart(statusFile);
    unsigned long long resident = 0, shared = 0;
    if (!StatusKiB(status, "VmRSS", resident) || !StatusKiB(status, "RssShmem", shared))
        return "no VmRSS or RssShmem in the Linux process's status";
    kib = resident - shared;
    return "";
}
