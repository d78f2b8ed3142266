/* What every entry point of the runtime does first, in this order: the DLL
 * search is restricted, so that nothing loaded from here on comes from the
 * exe's folder, and only then is the stack guard seeded, which may look up
 * a function of a DLL that loads another. */
#include "startup.h"

void PrepareProcess(void)
{
    RestrictDllSearchToSystem32();
    SeedStackGuard();
}
