/* A function of a DLL that the process has loaded already, found by name.
 * The runtime looks up what an older Windows may lack, what must not be
 * resolved while the process loads, and what only its rare paths need,
 * rather than importing it. Every lookup goes through here, so a probe
 * linked with its own version answers as an older system would. */
#include <windows.h>

#include "startup.h"

AnyFunction LoadedFunction(const wchar_t *dll, const char *name)
{
    HMODULE module = GetModuleHandleW(dll);
    if (module == NULL)
        return NULL;
    /* The generic function type takes any function pointer without a warning. */
    return (AnyFunction)GetProcAddress(module, name);
}
