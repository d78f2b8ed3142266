/* Resident memory and handle counts of another process. */
#include "process_usage.h"

#include <vector>

#include "check.h"
#include "resident_memory.h"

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

// The array is declared with one entry but runs on for count entries in the buffer that the query
// fills.
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI *)(ULONG informationClass, PVOID buffer, ULONG size, PULONG needed);

const ULONG systemHandleInformation = 16;
// Cast to a signed value, as the status it is compared with is a LONG.
const LONG statusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

}

// The handle is neither duplicated nor closed by this class, so the caller keeps it open while the
// object is in use.
ProcessUsage::ProcessUsage(HANDLE process, DWORD processId, const std::string &tag)
    : process_(process), processId_(processId)
{
    std::string error = FindLinuxStatusFile(tag, linuxStatusFile_);
    Require(error.empty(), error);
}

unsigned long long ProcessUsage::ResidentKiB() const
{
    unsigned long long kib = 0;
    std::string error = ReadResidentKiB(process_, linuxStatusFile_, kib);
    Require(error.empty(), error);
    return kib;
}

unsigned long ProcessUsage::Handles() const
{
    // The detour through void (*)() avoids the compiler's warning about casting between unlike
    // function types.
    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    Require(query != NULL, "ntdll has no NtQuerySystemInformation");
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    // The system's table can grow between two calls, so the size is tried again until it fits. The
    // buffer at least doubles: 65536 becomes 131072, or 200000 if that much is needed.
    while ((status = query(systemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           statusInfoLengthMismatch)
        buffer.resize(buffer.size() * 2 > needed ? buffer.size() * 2 : needed);
    // Negative status values are warnings and errors; zero and above mean success.
    Require(status >= 0, "NtQuerySystemInformation failed with status " + std::to_string(status));
    const HandleTable *table = reinterpret_cast<const HandleTable *>(buffer.data());
    unsigned long count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        count += table->entries[i].ownerPid == processId_;
    return count;
}
