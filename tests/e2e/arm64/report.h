/* How the ARM64 driver reports, with no C runtime to print with: a check
 * that fails prints the file and line of the case's row, then those of the
 * check, what was expected and what was seen, and the case goes on or, for
 * a requirement, returns. */
#pragma once

#include <windows.h>

/* The count of an array's elements, as the int that loops count with. */
#define COUNT_OF(array) ((int)ARRAYSIZE(array))

/* Where a case's row or a check is written. */
typedef struct {
    const char *file;
    int line;
} Site;
#define HERE ((Site){__FILE__, __LINE__})

/* One case as it runs. */
typedef struct {
    Site row;
    int failures;
} CaseRun;

void Print(const char *text);
/* Wide text as ASCII: line breaks escaped, each other character as '?'. */
void PrintWide(const wchar_t *text);
/* The digits of VALUE in BASE (10 or 16, lower case), in the caller's
 * buffer of NUMBER_DIGITS characters. */
#define NUMBER_DIGITS 24
const char *NumberText(unsigned long long value, unsigned base, char *digits);
void PrintNumber(unsigned long value);
void PrintHex(unsigned long long value);

/* Each returns whether the check held. */
BOOL ExpectAt(CaseRun *run, Site check, BOOL holds, const char *what);
BOOL ExpectTextAt(CaseRun *run, Site check, const wchar_t *expected, const wchar_t *seen, const char *what);
BOOL ExpectNumberAt(CaseRun *run, Site check, unsigned long expected, unsigned long seen, const char *what);
#define Expect(run, holds, what)                ExpectAt(run, HERE, holds, what)
#define ExpectText(run, expected, seen, what)   ExpectTextAt(run, HERE, expected, seen, what)
#define ExpectNumber(run, expected, seen, what) ExpectNumberAt(run, HERE, expected, seen, what)

BOOL SameText(const wchar_t *a, const wchar_t *b);
