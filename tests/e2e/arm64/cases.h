/* The driver's cases: each group's function (groups.h) fills a table with
 * its cases, up to the capacity given, and returns how many it has. */
#pragma once

#include "report.h"

/* A case runs its function on its data, a row of its group's own table,
 * which is constant; ROW is where that row is written. wineFault, as in the
 * C++ driver (../cases.h), says what Wine does wrong in a case that Windows
 * passes: under Wine its failures are reported and do not count. */
typedef struct {
    const char *name;
    Site row;
    void (*run)(CaseRun *run, const void *data, const wchar_t *exe);
    const void *data;
    const char *wineFault;
} Case;

#define MAX_CASES 32

/* Where a row of a table is written, as its initializer. */
#define ROW_SITE           \
    {                      \
        __FILE__, __LINE__ \
    }

/* Adds a case to a group's table where there is room; a group with more
 * cases than the room fails its run (driver.c). */
void AddCase(Case *table, int capacity, int *count, Case added);

#define ARM64_GROUP(name, cases) int cases(Case *table, int capacity);
#include "groups.h"
#undef ARM64_GROUP
