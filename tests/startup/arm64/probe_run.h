/* What the ARM64 driver's process-start cases share: starting the start-up
 * probe (startup_probe.c) with a command line of the case's, and the files
 * that it writes, beside it. */
#pragma once

#include <windows.h>

#include "report.h"

/* How long a probe may take to start and do its part: emulated Wine on a
 * busy machine is slow to start a process. */
#define PROBE_TIMEOUT 20000

/* Appends ADDED to TEXT, which holds LENGTH characters of CAPACITY, and
 * terminates it; false where it does not fit. */
BOOL AppendText(wchar_t *text, int capacity, int *length, const wchar_t *added);
/* The path of the file NAME in the probe's folder. */
BOOL BesideProbe(CaseRun *run, const wchar_t *probe, const wchar_t *name, wchar_t *path, int capacity);
/* Starts PROBE with the words ARGUMENTS after its name; false, with the
 * failure reported, where it did not start. */
BOOL StartProbe(CaseRun *run, const wchar_t *probe, const wchar_t *arguments, PROCESS_INFORMATION *started);
/* Starts PROBE with the whole COMMAND_LINE, its name included, and the
 * start-up information's flags and show value; as StartProbe otherwise. */
BOOL StartProbeAs(CaseRun *run, const wchar_t *probe, wchar_t *commandLine, DWORD startupFlags, WORD showWindow,
                  PROCESS_INFORMATION *started);
/* Whether the started probe PROCESS ended within PROBE_TIMEOUT with exit
 * code 0, with the failure reported where it did not; it is ended either
 * way, and its handle closed. */
BOOL ProbeSucceeded(CaseRun *run, HANDLE process);
/* Up to CAPACITY - 1 bytes of the file at PATH, terminated; its length, or
 * -1 where it cannot be read. */
int ReadSmallFile(const wchar_t *path, char *bytes, int capacity);
