/* What a running program holds: its resident memory, as the operating
 * system counts it, and its open handles. */
#pragma once

#include <windows.h>

#include <string>

class ProcessUsage {
public:
    /* Under Wine the program is a Linux process too; it is found by an
     * argument that only it was given. */
    ProcessUsage(HANDLE process, DWORD processId, const std::string &uniqueArgument);

    /* Resident memory in KiB: under Wine, VmRSS of the Linux process less
     * RssShmem, the window surfaces that it shares with the X server, which
     * come and go by up to a hundred KiB with what is on screen; the working
     * set on Windows. */
    unsigned long long ResidentKiB() const;

    /* Counted in the system's handle table: Wine's GetProcessHandleCount
     * always answers 0. */
    unsigned long Handles() const;

private:
    HANDLE process_;
    DWORD processId_;
    std::wstring linuxStatusFile_;  // empty on Windows
};
