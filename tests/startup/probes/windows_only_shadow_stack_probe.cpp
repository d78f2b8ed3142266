/* A probe built as varnel.exe is, with its flags and start-up runtime, that
 * reads its own user shadow stack policy, writes what it read to the file
 * named on its command line ("flags 0x00000001", or "error 87" where the
 * call failed), and then, where the policy says the process keeps a shadow
 * stack, overwrites its own return address with that of a function that
 * ends it with SHADOW_STACK_PROBE_RETURN_RAN: the shadow stack ends it with
 * fast-fail instead. Where the process keeps none it ends with
 * SHADOW_STACK_PROBE_NO_SHADOW_STACK, where the call failed with
 * SHADOW_STACK_PROBE_POLICY_UNREAD. Built for x64 alone: only x64 exes ask
 * for the shadow stack (CETCOMPAT). */
#include <windows.h>

#include <stdio.h>

#include "probe_exit_codes.h"
#include "shadow_stack_policy.h"

namespace {

bool WriteReading(const char *path, const ShadowStackReading &reading)
{
    FILE *file = fopen(path, "w");
    if (file == NULL)
        return false;
    if (reading.verdict == ShadowStack::unread)
        fprintf(file, "error %lu", static_cast<unsigned long>(reading.error));
    else
        fprintf(file, "flags 0x%08lX", static_cast<unsigned long>(reading.flags));
    return fclose(file) == 0;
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

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    auto getPolicy = reinterpret_cast<GetMitigationPolicy>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessMitigationPolicy")));
    ShadowStackReading reading = {ShadowStack::unread, 0, ERROR_PROC_NOT_FOUND};
    if (getPolicy != NULL)
        reading = ReadShadowStack(getPolicy, GetCurrentProcess());
    if (!WriteReading(commandLine, reading))
        return 1;
    if (reading.verdict == ShadowStack::unread)
        return SHADOW_STACK_PROBE_POLICY_UNREAD;
    if (reading.verdict == ShadowStack::off)
        return SHADOW_STACK_PROBE_NO_SHADOW_STACK;
    ReturnElsewhere();
    return 0;
}
