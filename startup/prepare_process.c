/* What every entry point of the runtime does first, in this order: the DLL
 * search is restricted, so that nothing loaded from here on comes from the
 * exe's folder, and only then is the stack guard seeded, which loads
 * advapi32 where the exe does not import it and resolves advapi32's
 * forwarder of its random source to cryptbase.dll. Where the system has no
 * restriction (Windows 7 without KB2533623) both would go through the
 * default search, exe folder first, so the guard is left as the loader
 * seeded it. */
#include "startup.h"

void PrepareProcess(void)
{
    if (RestrictDllSearchToSystem32())
        SeedStackGuard();
}
