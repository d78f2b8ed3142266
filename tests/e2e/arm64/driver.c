/* The ARM64 end-to-end driver: the C++ driver's groups that can be written
 * without a C++ or C runtime, none of which Debian 12 has for Windows on
 * ARM64. It runs varnel.exe as a user would and holds what it shows to the
 * answers written out in ../dialog_answers.h and the tables beside it, which
 * the C++ driver runs too. Run as
 *
 *   e2e_arm64_driver GROUP[.CASE] VARNEL_EXE
 *
 * Each case prints its name and how it went; a failure prints the file and
 * line of the case's row and of the check. It exits 0 when no case of the
 * group failed, 1 when one did and 2 for a command line it does not take. */
#include <windows.h>

#include "cases.h"
#include "report.h"
#include "varnel_dialog.h"

typedef struct {
    const char *name;
    int (*cases)(Case *table, int capacity);
} Group;

/* Where the arguments are copied; a path longer than MAX_PATH is refused. */
typedef struct {
    wchar_t text[4][MAX_PATH];
    int count;
} Arguments;

/* The command line split as Windows programs split it, for the quotes and
 * spaces that a path can have; no argument here holds a quote itself. */
static BOOL SplitCommandLine(const wchar_t *line, Arguments *arguments)
{
    arguments->count = 0;
    while (*line != L'\0') {
        while (*line == L' ' || *line == L'\t')
            ++line;
        if (*line == L'\0')
            break;
        if (arguments->count == COUNT_OF(arguments->text))
            return FALSE;
        wchar_t *argument = arguments->text[arguments->count++];
        int length = 0;
        BOOL quoted = FALSE;
        for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
            if (*line == L'"')
                quoted = !quoted;
            else if (length == MAX_PATH - 1)
                return FALSE;
            else
                argument[length++] = *line;
        }
        argument[length] = L'\0';
    }
    return TRUE;
}

/* Whether the wide text from START to END is the ASCII NAME. */
static BOOL IsName(const wchar_t *start, const wchar_t *end, const char *name)
{
    for (; start != end && *name != '\0'; ++start, ++name) {
        if (*start != (wchar_t)(unsigned char)*name)
            return FALSE;
    }
    return start == end && *name == '\0';
}

void AddCase(Case *table, int capacity, int *count, Case added)
{
    if (*count < capacity)
        table[*count] = added;
    ++*count;
}

/* Runs one case and says how it went; returns whether it failed. */
static BOOL RunCase(const char *group, const Case *testCase, const wchar_t *exe)
{
    Print("[ RUN  ] ");
    Print(group);
    Print(".");
    Print(testCase->name);
    Print("\n");
    CaseRun run = {testCase->row, 0};
    DWORD start = GetTickCount();
    testCase->run(&run, testCase->data, exe);
    BOOL failed = run.failures != 0;
    if (testCase->wineFault != NULL && UnderWine()) {
        Print(failed ? "    known under Wine, not counted: "
                     : "    passed under Wine, which is marked as failing it: ");
        Print(testCase->wineFault);
        Print("\n");
        failed = FALSE;
    }
    Print(failed ? "[ FAIL ] " : "[  OK  ] ");
    Print(group);
    Print(".");
    Print(testCase->name);
    Print(" (");
    PrintNumber(GetTickCount() - start);
    Print(" ms)\n");
    return failed;
}

static int Usage(const Group *groups, int count)
{
    Print("usage: e2e_arm64_driver GROUP[.CASE] VARNEL_EXE\ngroups:");
    for (int i = 0; i < count; ++i) {
        Print(" ");
        Print(groups[i].name);
    }
    Print("\n");
    return 2;
}

static int Run(void)
{
    const Group groups[] = {
#define ARM64_GROUP(name, cases) {name, cases},
#include "groups.h"
#undef ARM64_GROUP
    };
    Arguments arguments;
    if (!SplitCommandLine(GetCommandLineW(), &arguments) || arguments.count != 3)
        return Usage(groups, COUNT_OF(groups));
    const wchar_t *wanted = arguments.text[1];
    const wchar_t *groupEnd = wanted;
    while (*groupEnd != L'\0' && *groupEnd != L'.')
        ++groupEnd;
    const wchar_t *caseName = *groupEnd == L'.' ? groupEnd + 1 : NULL;
    const wchar_t *caseEnd = groupEnd;
    while (*caseEnd != L'\0')
        ++caseEnd;
    for (int g = 0; g < COUNT_OF(groups); ++g) {
        if (!IsName(wanted, groupEnd, groups[g].name))
            continue;
        Case table[MAX_CASES];
        int count = groups[g].cases(table, COUNT_OF(table));
        if (count > COUNT_OF(table)) {
            Print("the group has more cases than MAX_CASES holds\n");
            return 1;
        }
        int run = 0;
        int failed = 0;
        for (int c = 0; c < count; ++c) {
            if (caseName != NULL && !IsName(caseName, caseEnd, table[c].name))
                continue;
            ++run;
            failed += RunCase(groups[g].name, &table[c], arguments.text[2]);
        }
        if (run == 0) {
            Print("no such case\n");
            return 2;
        }
        PrintNumber((unsigned long)(run - failed));
        Print(" of ");
        PrintNumber((unsigned long)run);
        Print(" cases passed\n");
        return failed == 0 ? 0 : 1;
    }
    return Usage(groups, COUNT_OF(groups));
}

/* The entry point: there is no C runtime to call a main. */
void DriverStart(void)
{
    ExitProcess((UINT)Run());
}
