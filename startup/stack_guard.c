/* The guard that -fstack-protector compares each protected frame against,
 * which the load configuration names as the exe's security cookie, and its
 * seeding from RtlGenRandom where the loader has not seeded it. The rules,
 * and why the function is looked up after the restriction and never
 * imported: docs/startup.md, step 2. */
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

/* A value of the random source made fit for a guard, as Windows' own
 * compilers make their cookie: a high half of zero (on x86 one start in
 * 65,536) is filled from the low half, with bits of its own should that be
 * zero too, and the unseeded value is moved off by one. A weak value is
 * never kept, and never makes the runtime keep the guard it had. */
static uintptr_t Strengthened(uintptr_t value)
{
    const unsigned half = 4 * sizeof(value);
    if ((value >> half) == 0)
        value |= (value | 0x4711) << half;
    if (value == UNSEEDED_GUARD)
        ++value;
    return value;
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
    if (rtlGenRandom != NULL && rtlGenRandom(&seed, sizeof(seed)))
        __stack_chk_guard = Strengthened(seed);
}
