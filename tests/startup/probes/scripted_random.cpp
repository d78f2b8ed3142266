/* The start-up runtime's lookups with its random source replaced: the
 * RtlGenRandom that it finds (advapi32's SystemFunction036) gives the value
 * of the environment variable VARNEL_PROBE_RANDOM, in hex, so that a case
 * can hand the runtime's seeding the weak values that a real source gives
 * once in many starts. Every other lookup is the system's. Linked into
 * weak_random_probe in place of the runtime's own LoadedFunction. */
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include "startup.h"
}

namespace {

BOOLEAN WINAPI ScriptedRandom(PVOID buffer, ULONG length)
{
    char text[2 * sizeof(uintptr_t) + 1];
    DWORD textLength = GetEnvironmentVariableA("VARNEL_PROBE_RANDOM", text, ARRAYSIZE(text));
    if (textLength == 0 || textLength >= ARRAYSIZE(text) || length != sizeof(uintptr_t))
        return FALSE;
    uintptr_t value = static_cast<uintptr_t>(strtoull(text, NULL, 16));
    memcpy(buffer, &value, sizeof(value));
    return TRUE;
}

}

AnyFunction LoadedFunction(const wchar_t *dll, const char *name)
{
    if (strcmp(name, "SystemFunction036") == 0)
        return reinterpret_cast<AnyFunction>(ScriptedRandom);
    HMODULE module = GetModuleHandleW(dll);
    return module != NULL ? reinterpret_cast<AnyFunction>(GetProcAddress(module, name)) : NULL;
}
