/* What a crash would start in place of ending the process: Wine's debugger
 * and Windows' error reporting, by the names of their exes, as the
 * initialisers of a table of wide texts, for both drivers'
 * process-start-faults cases. */
#pragma once

#define CRASH_DEBUGGERS L"winedbg.exe", L"WerFault.exe", L"drwtsn32.exe"
