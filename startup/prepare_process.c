/* What every entry point of the runtime does first, in this order: the DLL
 * search is restricted, and only where that was done is the stack guard
 * seeded, since seeding loads a DLL. Why: docs/startup.md, steps 1 and 2. */
#include "startup.h"

void PrepareProcess(void)
{
    if (RestrictDllSearchToSystem32())
        SeedStackGuard();
}
