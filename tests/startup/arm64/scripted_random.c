/* The start-up runtime's lookups with its random source replaced, as
 * ../probes/scripted_random.cpp replaces them for the x64 and x86 probe: the
 * RtlGenRandom that it finds (advapi32's SystemFunction036) gives the value
 * that the case put in the environment (scripted_random.h), so that a case
 * can hand the runtime's seeding the weak values that a real source gives
 * once in many starts; without one it fails, as a real source may. Every
 * other lookup is the system's. Linked into weak_random_probe in place of
 * the runtime's own LoadedFunction. */
#include <windows.h>

#include "scripted_random.h"
#include "startup.h"

static BOOLEAN WINAPI ScriptedRandom(PVOID buffer, ULONG length)
{
    char text[SCRIPTED_RANDOM_DIGITS + 1];
    DWORD textLength = GetEnvironmentVariableA(SCRIPTED_RANDOM_VARIABLE, text, ARRAYSIZE(text));
    if (textLength != SCRIPTED_RANDOM_DIGITS || length != sizeof(uintptr_t))
        return FALSE;
    uintptr_t value = 0;
    for (DWORD i = 0; i < textLength; ++i)
        value = value << 4 | (uintptr_t)(text[i] <= '9' ? text[i] - '0' : text[i] - 'a' + 10);
    *(uintptr_t *)buffer = value;
    return TRUE;
}

/* No runtime provides strcmp. */
static BOOL SameName(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

AnyFunction LoadedFunction(const wchar_t *dll, const char *name)
{
    if (SameName(name, "SystemFunction036"))
        return (AnyFunction)ScriptedRandom;
    HMODULE module = GetModuleHandleW(dll);
    return module != NULL ? (AnyFunction)GetProcAddress(module, name) : NULL;
}
