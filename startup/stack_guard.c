/* The guard that -fstack-protector compares each protected frame against.
 * The load configuration directory names it as the exe's security cookie,
 * so Windows' loader seeds it from its own random source before the exe's
 * first instruction, as it does the cookie of the Windows compiler's /GS,
 * when it still holds the value that the loader takes for unseeded. Where
 * the loader has not, it is seeded here from the system's random source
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

typedef HMODULE(WINAPI *LoadLibraryExWFunction)(LPCWSTR, HANDLE, DWORD);
typedef BOOLEAN(WINAPI *RtlGenRandomFunction)(PVOID, ULONG);

void SeedStackGuard(void)
{
    if (__stack_chk_guard != UNSEEDED_GUARD)
        return;
    /* An exe that does not import advapi32 has not loaded it yet. The
     * loader function is looked up like the rest, so that the exe imports
     * nothing for a path that Windows' loader makes rare. */
    LoadLibraryExWFunction loadLibraryEx = (LoadLibraryExWFunction)LoadedFunction(L"kernel32.dll", "LoadLibraryExW");
    if (loadLibraryEx == NULL || loadLibraryEx(L"advapi32.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32) == NULL)
        return;
    RtlGenRandomFunction rtlGenRandom = (RtlGenRandomFunction)LoadedFunction(L"advapi32.dll", "SystemFunction036");
    uintptr_t seed = 0;
    if (rtlGenRandom != NULL && rtlGenRandom(&seed, sizeof(seed)) && seed != 0 && seed != UNSEEDED_GUARD)
        __stack_chk_guard = seed;
}
