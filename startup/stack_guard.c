/* The guard that -fstack-protector compares each protected frame against.
 * The load configuration directory names it as the exe's security cookie,
 * so Windows' loader seeds it from its own random source before the exe's
 * first instruction, as it does the cookie of the Windows compiler's /GS,
 * when it still holds the value that the loader takes for unseeded. Where
 * the loader has not, and on x86 also where the guard's high 16 bits are
 * zero (some loaders seeded only the low half), it is seeded again here, as
 * the Windows compiler's runtime does, from the system's random source
 * (RtlGenRandom, exported by advapi32 as SystemFunction036) before any
 * protected code runs. That function is looked up after the DLL search is
 * restricted, never imported: advapi32 forwards it to cryptbase.dll, which
 * is not a known DLL, and an import would resolve that forwarder through
 * the exe's folder while the process loads. No crypto provider is loaded
 * for it. */
#include <stdint.h>
#include <windows.h>

#include "startup.h"

/* The loader's value for an unseeded cookie. */
#ifdef _WIN64
#define UNSEEDED_GUARD 0x00002B992DDFA232ull
#else
#define UNSEEDED_GUARD 0xBB40E64Eu
#endif

uintptr_t __stack_chk_guard = UNSEEDED_GUARD;

/* Whether a guard is one that the runtime replaces: any value is kept but
 * the unseeded one and, on x86, one whose high half is zero. */
static int IsWeakGuard(uintptr_t guard)
{
#ifdef _WIN64
    return guard == UNSEEDED_GUARD;
#else
    return guard == UNSEEDED_GUARD || (guard >> 16) == 0;
#endif
}

typedef HMODULE(WINAPI *LoadLibraryExWFunction)(LPCWSTR, HANDLE, DWORD);
typedef BOOLEAN(WINAPI *RtlGenRandomFunction)(PVOID, ULONG);

void SeedStackGuard(void)
{
    if (!IsWeakGuard(__stack_chk_guard))
        return;
    /* An exe that does not import advapi32 has not loaded it yet. The
     * loader function is looked up like the rest, so that the exe imports
     * nothing for a path that Windows' loader makes rare. */
    LoadLibraryExWFunction loadLibraryEx = (LoadLibraryExWFunction)LoadedFunction(L"kernel32.dll", "LoadLibraryExW");
    if (loadLibraryEx == NULL || loadLibraryEx(L"advapi32.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32) == NULL)
        return;
    RtlGenRandomFunction rtlGenRandom = (RtlGenRandomFunction)LoadedFunction(L"advapi32.dll", "SystemFunction036");
    uintptr_t seed = 0;
    if (rtlGenRandom != NULL && rtlGenRandom(&seed, sizeof(seed)) && seed != 0 && !IsWeakGuard(seed))
        __stack_chk_guard = seed;
}
