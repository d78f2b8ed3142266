/* Resident memory and handle counts of another process. */
#include "process_usage.h"

#include <psapi.h>

#include <cstdlib>
#include <vector>

#include "check.h"
#include "files.h"

namespace {

/* The layout of NtQuerySystemInformation's SystemHandleInformation (16)
 * answer: a count, then one entry per open handle in the system. */
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI *)(ULONG informationClass, PVOID buffer, ULONG size, PULONG needed);
using DosFileName = WCHAR *(CDECL *)(const char *unixName);

const ULONG systemHandleInformation = 16;
const LONG statusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

/* The Linux /proc entry whose command line has the argument. */
std::wstring LinuxProcessDir(const std::wstring &procDir, const std::string &argument)
{
    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((procDir + L"\\*").c_str(), &entry);
    Require(search != INVALID_HANDLE_VALUE, "cannot list /proc");
    do {
        if (entry.cFileName[0] < L'0' || entry.cFileName[0] > L'9')
            continue;
        std::wstring dir = procDir + L"\\" + entry.cFileName;
        std::string commandLine = FileBytes(dir + L"\\cmdline");
        /* The arguments are separated by zero bytes. */
        for (size_t start = 0; start < commandLine.size();) {
            size_t end = commandLine.find('\0', start);
            if (end == std::string::npos)
                end = commandLine.size();
            if (commandLine.compare(start, end - start, argument) == 0)
                matches.push_back(dir);
            start = end + 1;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    Require(matches.size() == 1, "expected one Linux process with the argument " + argument + ", found " +
                                     std::to_string(matches.size()));
    return matches[0];
}

/* A figure in KiB from the Linux process's status, such as "VmRSS:  19936 kB". */
unsigned long long StatusKiB(const std::string &status, const std::string &key)
{
    size_t line = status.find("\n" + key + ":");
    Require(line != std::string::npos, "no " + key + " in the Linux process's status");
    return std::strtoull(status.c_str() + line + key.size() + 2, NULL, 10);
}

}

ProcessUsage::ProcessUsage(HANDLE process, DWORD processId, const std::string &uniqueArgument)
    : process_(process), processId_(processId)
{
    auto dosFileName = reinterpret_cast<DosFileName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dosFileName == NULL)
        return;
    WCHAR *procDir = dosFileName("/proc");
    Require(procDir != NULL, "Wine cannot name /proc");
    std::wstring dir = procDir;
    HeapFree(GetProcessHeap(), 0, procDir);
    linuxStatusFile_ = LinuxProcessDir(dir, uniqueArgument) + L"\\status";
}

unsigned long long ProcessUsage::ResidentKiB() const
{
    if (linuxStatusFile_.empty()) {
        PROCESS_MEMORY_COUNTERS counters = {};
        Require(GetProcessMemoryInfo(process_, &counters, sizeof(counters)) != FALSE, "GetProcessMemoryInfo failed");
        return counters.WorkingSetSize / 1024;
    }
    std::string status = FileBytes(linuxStatusFile_);
    return StatusKiB(status, "VmRSS") - StatusKiB(status, "RssShmem");
}

unsigned long ProcessUsage::Handles() const
{
    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    Require(query != NULL, "ntdll has no NtQuerySystemInformation");
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    while ((status = query(systemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           statusInfoLengthMismatch)
        buffer.resize(buffer.size() * 2 > needed ? buffer.size() * 2 : needed);
    Require(status >= 0, "NtQuerySystemInformation failed with status " + std::to_string(status));
    const HandleTable *table = reinterpret_cast<const HandleTable *>(buffer.data());
    unsigned long count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        count += table->entries[i].ownerPid == processId_;
    return count;
}
