/* What the ARM64 driver's guard cases share (cases_process_start_guard.c
 * and cases_process_start_guard_seeded.c): a start of a probe in its guard
 * mode, and the judgement of the guards that several starts show. */
#pragma once

#include "cases.h"

typedef struct {
    /* Which bytes the seeding sets, low byte first; the rest stay zero. */
    unsigned seededBytes;
} SeedingRow;

/* The guard that one start of PROBE wrote, parsed from hex; false, with
 * the failure reported, where it wrote none. */
BOOL ProbeGuard(CaseRun *run, const wchar_t *probe, unsigned long long *guard);
/* Over several starts of PROBE, no start keeps the unseeded guard and the
 * bytes of the guard are seeded as the SeedingRow DATA says. */
void GuardSeededInBytes(CaseRun *run, const void *data, const wchar_t *probe);

/* The cases of a guard seeded by the runtime, added to the group's. */
void AddGuardSeededCases(Case *table, int capacity, int *count);
