/* The stack guard of a probe whose load configuration names no security
 * cookie, so that no loader seeds it and the start-up runtime seeds it
 * itself, by its rules for the guard that it finds and for what its random
 * source gives: the C++ driver's process-start-guard cases guard.by-runtime,
 * guard.starting-* and guard.random-* (../cases_process_start_guard.cpp) for
 * the ARM64 probes unseeded_probe and weak_random_probe (probes.cmake),
 * which the driver finds beside the start-up probe. */
#include "cases.h"
#include "guard_probe.h"
#include "probe_run.h"
#include "scripted_random.h"

#include "../unseeded_guard.h"

#define UNSEEDED_PROBE    L"unseeded_probe.exe"
#define WEAK_RANDOM_PROBE L"weak_random_probe.exe"
/* The unseeded probe with another guard to start from, which each case
 * writes anew. */
#define STARTING_PROBE L"starting_probe.exe"

static BOOL ExpectGuard(CaseRun *run, unsigned long long expected, unsigned long long seen, const char *what)
{
    if (Expect(run, seen == expected, what))
        return TRUE;
    Print("      expected ");
    PrintHex(expected);
    Print(", seen ");
    PrintHex(seen);
    Print("\n");
    return FALSE;
}

/* Whether the exe at PATH names DLL in its import table, read from the
 * exe mapped as an image, as the loader reads it; false where it cannot be
 * mapped. */
static BOOL ReadImportsDll(const wchar_t *path, const char *dll, BOOL *imports)
{
    HMODULE mapped = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (mapped == NULL)
        return FALSE;
    /* The handle's low bits say how the file is mapped; the image starts at
     * the 64 KiB boundary below them. */
    const BYTE *image = (const BYTE *)((uintptr_t)mapped & ~(uintptr_t)0xFFFF);
    const IMAGE_NT_HEADERS *headers = (const IMAGE_NT_HEADERS *)(image + ((const IMAGE_DOS_HEADER *)image)->e_lfanew);
    DWORD table = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    *imports = FALSE;
    for (const IMAGE_IMPORT_DESCRIPTOR *entry = (const IMAGE_IMPORT_DESCRIPTOR *)(image + table);
         table != 0 && entry->Name != 0; ++entry)
        *imports = *imports || lstrcmpiA((const char *)(image + entry->Name), dll) == 0;
    FreeLibrary(mapped);
    return TRUE;
}

/* The runtime fills every byte of the guard from RtlGenRandom, from an
 * advapi32 that it loads itself: the probe does not import it. */
static void GuardSeededByRuntime(CaseRun *run, const void *data, const wchar_t *exe)
{
    wchar_t probe[MAX_PATH];
    BOOL imports = TRUE;
    if (!BesideProbe(run, exe, UNSEEDED_PROBE, probe, COUNT_OF(probe)) ||
        !Expect(run, ReadImportsDll(probe, "advapi32.dll", &imports), "cannot read the unseeded probe's imports") ||
        !Expect(run, !imports, "the unseeded probe imports advapi32.dll, which the runtime must load itself"))
        return;
    GuardSeededInBytes(run, data, probe);
}

/* Puts START in place of the one pointer-sized unseeded value of the
 * writable sections of the exe image BYTES, its guard. */
static BOOL ReplaceGuard(CaseRun *run, BYTE *bytes, DWORD size, uintptr_t start)
{
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)bytes;
    if (!Expect(run, size > sizeof(*dos) && (DWORD)dos->e_lfanew < size - sizeof(IMAGE_NT_HEADERS),
                "the unseeded probe is not an exe"))
        return FALSE;
    const IMAGE_NT_HEADERS *headers = (const IMAGE_NT_HEADERS *)(bytes + dos->e_lfanew);
    const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(headers);
    uintptr_t *guard = NULL;
    unsigned long found = 0;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i) {
        if (!(sections[i].Characteristics & IMAGE_SCN_MEM_WRITE))
            continue;
        DWORD end = sections[i].PointerToRawData + sections[i].SizeOfRawData;
        if (end > size)
            end = size;
        for (DWORD at = sections[i].PointerToRawData; at + sizeof(*guard) <= end; at += sizeof(*guard)) {
            if (*(uintptr_t *)(bytes + at) == (uintptr_t)unseededGuard) {
                guard = (uintptr_t *)(bytes + at);
                ++found;
            }
        }
    }
    if (!ExpectNumber(run, 1, found, "how often the unseeded probe's writable sections hold the unseeded guard"))
        return FALSE;
    *guard = start;
    return TRUE;
}

/* Makes COPY the unseeded probe with its guard starting at START. */
static BOOL CopyStartingAt(CaseRun *run, const wchar_t *probe, const wchar_t *copy, uintptr_t start)
{
    if (!Expect(run, CopyFileW(probe, copy, FALSE), "cannot copy the unseeded probe"))
        return FALSE;
    HANDLE file = CreateFileW(copy, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (!Expect(run, file != INVALID_HANDLE_VALUE, "cannot open the unseeded probe's copy"))
        return FALSE;
    HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READWRITE, 0, 0, NULL);
    BYTE *bytes = mapping != NULL ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : NULL;
    BOOL replaced = Expect(run, bytes != NULL, "cannot map the unseeded probe's copy") &&
                    ReplaceGuard(run, bytes, GetFileSize(file, NULL), start);
    if (bytes != NULL)
        UnmapViewOfFile(bytes);
    if (mapping != NULL)
        CloseHandle(mapping);
    CloseHandle(file);
    return replaced;
}

/* A guard that no loader has touched and that starts at another value than
 * the unseeded one is kept as it is, whatever its halves: on a 64-bit
 * system no loader seeded only the low half, as some did on x86. */
typedef struct {
    unsigned long long start;
} StartingRow;

static void GuardKeptFromStart(CaseRun *run, const void *data, const wchar_t *exe)
{
    const StartingRow *row = data;
    wchar_t probe[MAX_PATH];
    wchar_t copy[MAX_PATH];
    if (!BesideProbe(run, exe, UNSEEDED_PROBE, probe, COUNT_OF(probe)) ||
        !BesideProbe(run, exe, STARTING_PROBE, copy, COUNT_OF(copy)))
        return;
    if (CopyStartingAt(run, probe, copy, (uintptr_t)row->start)) {
        for (int start = 0; start < 2; ++start) {
            unsigned long long guard = 0;
            if (!ProbeGuard(run, copy, &guard) ||
                !ExpectGuard(run, row->start, guard, "the guard is not the value it started at"))
                break;
        }
    }
    DeleteFileW(copy);
}

/* What the runtime's seeding makes of each value that its random source
 * may give, as Windows' own compilers make their cookie of it: a strong one
 * is the guard; a high half of zero is filled from the low half, ORed with
 * 0x4711 so that a zero low half still fills it; the unseeded value is
 * moved off by one. */
typedef struct {
    unsigned long long random;
    unsigned long long guard;
} RandomRow;

static void GuardFromRandom(CaseRun *run, const void *data, const wchar_t *exe)
{
    const RandomRow *row = data;
    wchar_t probe[MAX_PATH];
    if (!BesideProbe(run, exe, WEAK_RANDOM_PROBE, probe, COUNT_OF(probe)))
        return;
    char random[SCRIPTED_RANDOM_DIGITS + 1];
    for (int digit = 0; digit < (int)SCRIPTED_RANDOM_DIGITS; ++digit)
        random[digit] = "0123456789abcdef"[(row->random >> (4 * (SCRIPTED_RANDOM_DIGITS - 1 - digit))) & 0xF];
    random[SCRIPTED_RANDOM_DIGITS] = '\0';
    if (!Expect(run, SetEnvironmentVariableA(SCRIPTED_RANDOM_VARIABLE, random),
                "cannot set the random source's value for the probe"))
        return;
    unsigned long long guard = 0;
    if (ProbeGuard(run, probe, &guard))
        ExpectGuard(run, row->guard, guard, "the guard is not what the seeding makes of the random source's value");
    SetEnvironmentVariableA(SCRIPTED_RANDOM_VARIABLE, NULL);
}

void AddGuardSeededCases(Case *table, int capacity, int *count)
{
    static const struct {
        const char *name;
        Site row;
        SeedingRow seeding;
    } byRuntime = {"guard.by-runtime", ROW_SITE, {sizeof(uintptr_t)}};
    AddCase(table, capacity, count,
            (Case){byRuntime.name, byRuntime.row, GuardSeededByRuntime, &byRuntime.seeding, NULL});
    static const struct {
        const char *name;
        Site row;
        StartingRow starting;
    } startingRows[] = {
        {"guard.starting-high-half-zero", ROW_SITE, {0x0000A5C3}},
        {"guard.starting-zero", ROW_SITE, {0}},
        {"guard.starting-low-half-zero", ROW_SITE, {0x5EED0000}},
    };
    for (int i = 0; i < COUNT_OF(startingRows); ++i)
        AddCase(table, capacity, count,
                (Case){startingRows[i].name, startingRows[i].row, GuardKeptFromStart, &startingRows[i].starting, NULL});
    static const struct {
        const char *name;
        Site row;
        RandomRow random;
    } randomRows[] = {
        {"guard.random-strong", ROW_SITE, {0x0123456789ABCDEFull, 0x0123456789ABCDEFull}},
        {"guard.random-high-half-zero", ROW_SITE, {0x00000000DEADA5C3ull, 0xDEADE7D3DEADA5C3ull}},
        {"guard.random-zero", ROW_SITE, {0, 0x0000471100000000ull}},
        {"guard.random-unseeded", ROW_SITE, {unseededGuard, unseededGuard + 1}},
    };
    for (int i = 0; i < COUNT_OF(randomRows); ++i)
        AddCase(table, capacity, count,
                (Case){randomRows[i].name, randomRows[i].row, GuardFromRandom, &randomRows[i].random, NULL});
}
