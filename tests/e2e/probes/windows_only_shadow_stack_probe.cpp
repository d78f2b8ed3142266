/* A probe built as varnel.exe is, with its flags and start-up runtime, that
 * overwrites its own return address with that of a function that ends it
 * with SHADOW_STACK_PROBE_RETURN_RAN. Where the process keeps a user shadow stack, the return
 * ends it with fast-fail instead. It ends with
 * SHADOW_STACK_PROBE_NO_SHADOW_STACK, and does
 * nothing, where its process has none. */
#include <windows.h>

#include "probe_exit_codes.h"

namespace {

/* What MinGW-w64 10's headers lack: ProcessUserShadowStackPolicy and the
 * first bit of its policy's flags, EnableUserShadowStack. */
const int processUserShadowStackPolicy = 20;
const DWORD enableUserShadowStack = 0x1;

using GetPolicy = BOOL(WINAPI *)(HANDLE, int, PVOID, SIZE_T);

bool ShadowStackOn()
{
    auto getPolicy = reinterpret_cast<GetPolicy>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessMitigationPolicy")));
    DWORD flags = 0;
    return getPolicy != NULL && getPolicy(GetCurrentProcess(), processUserShadowStackPolicy, &flags, sizeof(flags)) &&
           (flags & enableUserShadowStack) != 0;
}

__attribute__((noinline)) void Landing()
{
    ExitProcess(SHADOW_STACK_PROBE_RETURN_RAN);
}

/* Asking for the frame's address gives the function a frame pointer, and
 * the return address lies right above the frame that it points to. */
__attribute__((noinline)) void ReturnElsewhere()
{
    void *volatile *frame = static_cast<void *volatile *>(__builtin_frame_address(0));
    frame[1] = reinterpret_cast<void *>(Landing);
}

}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (!ShadowStackOn())
        return SHADOW_STACK_PROBE_NO_SHADOW_STACK;
    ReturnElsewhere();
    return 0;
}
