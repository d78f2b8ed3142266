/* A function of a DLL that the process has loaded already, found by name.
 * The runtime looks up what an older Windows may lack, and what must not be
 * resolved while the process loads, rather than importing it. */
#include <windows.h>

#include "startup.h"

SystemFunction LoadedFunction(const wchar_t *dll, const char *name)
{
    HMODULE module = GetModuleHandleW(dll);
    if (module == NULL)
        return NULL;
    /* The generic function type takes any function pointer without a warning. */
    return (SystemFunction)GetProcAddress(module, name);
}
