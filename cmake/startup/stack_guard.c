/* The guard that -fstack-protector compares each protected frame against,
 * seeded from the system's random source (RtlGenRandom, exported by
 * advapi32 as SystemFunction036) before any protected code runs. The
 * function is looked up after the DLL search is restricted, never imported:
 * advapi32 forwards it to cryptbase.dll, which is not a known DLL, and an
 * import would resolve that forwarder through the exe's folder while the
 * process loads. No crypto provider is loaded for it. */
#include <stdint.h>
#include <windows.h>

#include "startup.h"

/* Kept only if the system has no random source to offer. Its bytes are
 * those that string routines stop at: a zero, a line feed, a carriage
 * return and 0xFF. */
uintptr_t __stack_chk_guard = 0xff0a0d00u;

typedef BOOLEAN(WINAPI *RtlGenRandomFunction)(PVOID, ULONG);

void SeedStackGuard(void)
{
    /* The program imports from advapi32, so it is loaded already. */
    RtlGenRandomFunction rtlGenRandom = (RtlGenRandomFunction)LoadedFunction(L"advapi32.dll", "SystemFunction036");
    uintptr_t seed;
    if (rtlGenRandom != NULL && rtlGenRandom(&seed, sizeof(seed)) && seed != 0)
        __stack_chk_guard = seed;
}
