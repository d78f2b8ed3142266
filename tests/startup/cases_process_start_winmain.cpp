/* WinMain receives the image's own base as its instance, the command line
 * after the program's name and the show flag, as the platform's own
 * start-up would pass them. */
#include <windows.h>

#include <cstdlib>

#include "files.h"

#include "check.h"
#include "child_process.h"
#include "process_start.h"
#include "probes/probe_exit_codes.h"

namespace {

/* A row of winmain_calls.h. */
struct WinMainCall {
    const char *name;
    const wchar_t *commandLine;
    DWORD startupFlags;
    WORD showWindow;
    const wchar_t *commandLineSeen;
    int showSeen;
};

const WinMainCall winMainCalls[] = {
#define WINMAIN_CALL(name, commandLine, startupFlags, showWindow, commandLineSeen, showSeen) \
    {name, commandLine, startupFlags, showWindow, commandLineSeen, showSeen},
#include "winmain_calls.h"
#undef WINMAIN_CALL
};

void WinMainReceives(const WinMainCall &call)
{
    ScratchFolder scratch(L"winmain");
    std::wstring report = scratch.File(L"arguments");
    ChildOptions options;
    options.commandLine = call.commandLine;
    options.variables = {{L"" STARTUP_PROBE_WINMAIN_VARIABLE, report}};
    options.startupFlags = call.startupFlags;
    options.showWindow = call.showWindow;
    Child probe(Probe(startupProbe), options);
    ExpectEqual(0, probe.Wait(probeTimeout, "the probe"), "the probe's exit code");
    /* The show flag, the instance and the image's base, a line each, then
     * the command line. */
    std::string seen = FileBytes(report);
    std::string lines[3];
    size_t at = 0;
    for (std::string &line : lines) {
        size_t lineBreak = seen.find('\n', at);
        Require(lineBreak != std::string::npos, "the probe wrote " + Shown(std::wstring(seen.begin(), seen.end())));
        line = seen.substr(at, lineBreak - at);
        at = lineBreak + 1;
    }
    std::string commandLineSeen = seen.substr(at);
    ExpectEqual(call.commandLineSeen, std::wstring(commandLineSeen.begin(), commandLineSeen.end()),
                "WinMain's command line, started with " + Shown(call.commandLine));
    ExpectEqual(call.showSeen, std::atoi(lines[0].c_str()), "WinMain's show flag");
    Expect(!lines[1].empty() && lines[1] == lines[2],
           "WinMain's instance is 0x" + lines[1] + ", expected the image's own base, 0x" + lines[2]);
}

}

std::vector<Case> ProcessStartWinMainCases()
{
    std::vector<Case> cases;
    for (const WinMainCall &call : winMainCalls)
        cases.push_back({std::string("winmain.") + call.name, [&call](const Context &) { WinMainReceives(call); }});
    return cases;
}
