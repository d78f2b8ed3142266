/* The stack guard that the probe's WinMain sees is seeded by the loader in
 * every byte that Wine's and Windows' loaders set: the C++ driver's
 * process-start-guard case guard.by-loader (../cases_process_start_guard.cpp)
 * for the ARM64 probe, which is linked as varnel.exe is. */
#include "cases.h"
#include "guard_probe.h"
#include "probe_run.h"

#include "../unseeded_guard.h"

/* Six starts leave a seeded byte the same in all of them once in 2^40. */
#define GUARD_STARTS 6

#define NOT_HEX 16

/* The value of the lower-case hex digit C, as the probe writes it. */
static unsigned HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return (unsigned)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (unsigned)(c - 'a' + 10);
    return NOT_HEX;
}

BOOL ProbeGuard(CaseRun *run, const wchar_t *probe, unsigned long long *guard)
{
    wchar_t file[MAX_PATH];
    if (!BesideProbe(run, probe, L"guard", file, COUNT_OF(file)))
        return FALSE;
    DeleteFileW(file);
    wchar_t arguments[MAX_PATH + 8];
    int length = 0;
    PROCESS_INFORMATION started;
    if (!Expect(run,
                AppendText(arguments, COUNT_OF(arguments), &length, L"guard ") &&
                    AppendText(arguments, COUNT_OF(arguments), &length, file),
                "the probe's arguments are too long") ||
        !StartProbe(run, probe, arguments, &started) || !ProbeSucceeded(run, started.hProcess))
        return FALSE;
    char text[2 * sizeof(*guard) + 2];
    int read = ReadSmallFile(file, text, COUNT_OF(text));
    DeleteFileW(file);
    *guard = 0;
    int digits = 0;
    for (; digits < read; ++digits) {
        unsigned value = HexDigit(text[digits]);
        if (value == NOT_HEX)
            break;
        *guard = *guard << 4 | value;
    }
    if (!Expect(run, read > 0 && read <= 2 * (int)sizeof(*guard) && digits == read,
                "the guard probe wrote no hex number")) {
        Print("      it wrote \"");
        Print(read < 0 ? "" : text);
        Print("\"\n");
        return FALSE;
    }
    return TRUE;
}

/* No start keeps the unseeded value, every byte that the seeding sets
 * takes more than one value (a seeding one byte short leaves a byte that
 * does not), and the bytes that it does not set are zero. */
void GuardSeededInBytes(CaseRun *run, const void *data, const wchar_t *probe)
{
    const SeedingRow *row = data;
    unsigned long long guards[GUARD_STARTS];
    for (int start = 0; start < GUARD_STARTS; ++start) {
        if (!ProbeGuard(run, probe, &guards[start]))
            return;
    }
    int failuresBefore = run->failures;
    for (int start = 0; start < GUARD_STARTS; ++start)
        Expect(run, guards[start] != unseededGuard, "a start kept the unseeded guard");
    for (unsigned byte = 0; byte < sizeof(guards[0]); ++byte) {
        BOOL varies = FALSE;
        BOOL zero = TRUE;
        for (int start = 0; start < GUARD_STARTS; ++start) {
            unsigned value = (unsigned)(guards[start] >> (8 * byte)) & 0xFF;
            varies = varies || value != ((unsigned)(guards[0] >> (8 * byte)) & 0xFF);
            zero = zero && value == 0;
        }
        if (byte < row->seededBytes)
            ExpectNumber(run, TRUE, varies, "whether this byte of the guard differs between starts");
        else
            ExpectNumber(run, TRUE, zero, "whether this byte of the guard, above the seeded ones, is zero");
        if (run->failures != failuresBefore) {
            Print("      byte ");
            PrintNumber(byte);
            Print("\n");
            failuresBefore = run->failures;
        }
    }
    if (run->failures != 0) {
        Print("      guards seen:");
        for (int start = 0; start < GUARD_STARTS; ++start) {
            Print(" ");
            PrintHex(guards[start]);
        }
        Print("\n");
    }
}

int ProcessStartGuardCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        SeedingRow seeding;
    } rows[] = {
        /* Wine's loader, like Windows', keeps the top 16 bits of a 64-bit
         * cookie clear. */
        {"guard.by-loader", ROW_SITE, {6}},
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, GuardSeededInBytes, &rows[i].seeding, NULL});
    AddGuardSeededCases(table, capacity, &count);
    return count;
}
