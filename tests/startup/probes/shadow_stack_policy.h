/* How the shadow-stack probe reads its process's user shadow stack policy.
 * The driver runs the same reading against answers of its own, under Wine
 * too, so that a wrong policy number or a wrong verdict shows where no
 * Windows answers. */
#pragma once

#include <windows.h>

/* ProcessUserShadowStackPolicy in PROCESS_MITIGATION_POLICY, which comes
 * after ProcessSideChannelIsolationPolicy (14), and the first flag of its
 * structure, EnableUserShadowStack: MinGW-w64 10's headers lack both. The
 * structure is one DWORD of flags. */
const int processUserShadowStackPolicy = 15;
const DWORD enableUserShadowStack = 0x1;

using GetMitigationPolicy = BOOL(WINAPI *)(HANDLE, int, PVOID, SIZE_T);

enum class ShadowStack { on, off, unread };

struct ShadowStackReading {
    ShadowStack verdict;
    DWORD flags;  // as read, where the call succeeded
    DWORD error;  // the call's error, where it failed
};

inline ShadowStackReading ReadShadowStack(GetMitigationPolicy getPolicy, HANDLE process)
{
    DWORD flags = 0;
    if (!getPolicy(process, processUserShadowStackPolicy, &flags, sizeof(flags))) {
        DWORD error = GetLastError();
        return {ShadowStack::unread, 0, error};
    }
    return {(flags & enableUserShadowStack) != 0 ? ShadowStack::on : ShadowStack::off, flags, 0};
}
