/* WinMain receives the image's own base as its instance, the command line
 * after the program's name and the show flag, as the platform's own
 * start-up would pass them: the C++ driver's process-start-winmain cases
 * (../cases_process_start_winmain.cpp), from the same table
 * (../winmain_calls.h), for the ARM64 probe, which is linked as varnel.exe
 * is. */
#include "cases.h"
#include "probe_run.h"

#include "../probes/probe_exit_codes.h"

/* A row of winmain_calls.h. */
typedef struct {
    const wchar_t *commandLine;
    DWORD startupFlags;
    WORD showWindow;
    const wchar_t *commandLineSeen;
    int showSeen;
} WinMainCall;

/* Room for the report of the table's command lines, all short. */
#define REPORT_CAPACITY 512

/* The probe's environment is the driver's, which holds the report's path
 * only while the probe is started. */
static BOOL StartReporting(CaseRun *run, const wchar_t *probe, const WinMainCall *call, const wchar_t *report,
                           PROCESS_INFORMATION *started)
{
    wchar_t commandLine[MAX_PATH];
    int length = 0;
    if (!Expect(run, AppendText(commandLine, COUNT_OF(commandLine), &length, call->commandLine),
                "the probe's command line is too long") ||
        !Expect(run, SetEnvironmentVariableW(L"" STARTUP_PROBE_WINMAIN_VARIABLE, report),
                "cannot set the report's variable"))
        return FALSE;
    BOOL probeStarted = StartProbeAs(run, probe, commandLine, call->startupFlags, call->showWindow, started);
    SetEnvironmentVariableW(L"" STARTUP_PROBE_WINMAIN_VARIABLE, NULL);
    return probeStarted;
}

/* The value of the decimal digits of TEXT, or -1 where it has none or other
 * characters. */
static long DecimalValue(const wchar_t *text)
{
    long value = 0;
    const wchar_t *digit = text;
    for (; *digit >= L'0' && *digit <= L'9'; ++digit)
        value = value * 10 + (*digit - L'0');
    return digit == text || *digit != L'\0' ? -1 : value;
}

static void WinMainReceives(CaseRun *run, const void *data, const wchar_t *probe)
{
    const WinMainCall *call = data;
    wchar_t report[MAX_PATH];
    if (!BesideProbe(run, probe, L"winmain-arguments", report, COUNT_OF(report)))
        return;
    DeleteFileW(report);
    PROCESS_INFORMATION started;
    if (!StartReporting(run, probe, call, report, &started) || !ProbeSucceeded(run, started.hProcess))
        return;
    /* The show flag, the instance and the image's base, a line each, then
     * the command line, all ASCII. */
    char bytes[REPORT_CAPACITY];
    int read = ReadSmallFile(report, bytes, COUNT_OF(bytes));
    DeleteFileW(report);
    wchar_t seen[REPORT_CAPACITY];
    const wchar_t *lines[4];
    int count = 0;
    lines[count++] = seen;
    for (int i = 0; i < read; ++i) {
        BOOL lineEnds = bytes[i] == '\n' && count < COUNT_OF(lines);
        seen[i] = lineEnds ? L'\0' : (wchar_t)(unsigned char)bytes[i];
        if (lineEnds)
            lines[count++] = seen + i + 1;
    }
    seen[read < 0 ? 0 : read] = L'\0';
    if (!Expect(run, count == COUNT_OF(lines), "the probe's report has too few lines")) {
        Print("      it wrote \"");
        Print(read < 0 ? "" : bytes);
        Print("\"\n");
        return;
    }
    ExpectText(run, call->commandLineSeen, lines[3], "WinMain's command line");
    ExpectNumber(run, (unsigned long)call->showSeen, (unsigned long)DecimalValue(lines[0]), "WinMain's show flag");
    if (!Expect(run, lines[1][0] != L'\0' && SameText(lines[1], lines[2]),
                "WinMain's instance is not the image's own base")) {
        Print("      instance 0x");
        PrintWide(lines[1]);
        Print(", base 0x");
        PrintWide(lines[2]);
        Print("\n");
    }
}

int ProcessStartWinMainCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        WinMainCall call;
    } rows[] = {
#define WINMAIN_CALL(name, commandLine, startupFlags, showWindow, commandLineSeen, showSeen) \
    {"winmain." name, ROW_SITE, {commandLine, startupFlags, showWindow, commandLineSeen, showSeen}},
#include "../winmain_calls.h"
#undef WINMAIN_CALL
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, WinMainReceives, &rows[i].call, NULL});
    return count;
}
