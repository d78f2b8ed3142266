/* A probe with varnel.exe's imports and no start-up runtime, whose entry
 * point ends the process at once: what Wine's trace shows it loading is what
 * the loader loads before any code of an exe runs, and nothing that a
 * runtime loads. */
#include <windows.h>

extern "C" void EndAtOnce(void)
{
    TerminateProcess(GetCurrentProcess(), 0);
}
