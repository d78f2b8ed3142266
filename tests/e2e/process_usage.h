/* What a running program holds: its resident memory, as the operating
 * system counts it, and its open handles. */
#pragma once

#include <windows.h>

#include <string>

class ProcessUsage {
public:
    /* Under Wine the program is a Linux process too; it is found by its
     * first argument, the tag, which only it was given. */
    ProcessUsage(HANDLE process, DWORD processId, const std::string &tag);

    /* Resident memory in KiB, as resident_memory.h defines it. */
    unsigned long long ResidentKiB() const;

    /* Counted in the system's handle table: Wine's GetProcessHandleCount
     * always answers 0. */
    unsigned long Handles() const;

private:
    HANDLE process_;
    DWORD processId_;
    std::wstring linuxStatusFile_;  // empty on Windows
};
