/* The start-up runtime's lookups as a Windows without
 * SetDefaultDllDirectories (docs/startup.md, step 1) on a processor
 * without fast-fail would answer them: SetDefaultDllDirectories is
 * missing, and so is IsProcessorFeaturePresent, which stands for the
 * missing fast-fail; the rest is found. Linked into
 * old_windows_probe in place of the runtime's own LoadedFunction, so that
 * the runtime's paths for such a system run under any Windows. */
#include <windows.h>

#include <string.h>

extern "C" {
#include "startup.h"
}

AnyFunction LoadedFunction(const wchar_t *dll, const char *name)
{
    const char *const missing[] = {"SetDefaultDllDirectories", "IsProcessorFeaturePresent"};
    for (const char *function : missing) {
        if (strcmp(name, function) == 0)
            return NULL;
    }
    HMODULE module = GetModuleHandleW(dll);
    return module != NULL ? reinterpret_cast<AnyFunction>(GetProcAddress(module, name)) : NULL;
}
