/* WinMain receives the image's own base as its instance, the command line
 * after the program's name and the show flag, as the platform's own
 * start-up would pass them. */
#include <windows.h>

#include <cstdlib>

#include "files.h"

#include "check.h"
#include "child_process.h"
#include "process_start.h"

namespace {

/* What WinMain receives, as the platform's own start-up passes it: the
 * command line after the program's name (up to its closing quote when it
 * starts with one, else up to the first blank) and the blanks after it; and
 * the start-up information's show value when its flags say to use it, else
 * SW_SHOWDEFAULT. The probe is started with each whole command line, its
 * name included, and writes what its WinMain got. Wine starts a child whose
 * command line is empty with its quoted path instead. */
struct WinMainCall {
    const char *name;
    const wchar_t *commandLine;
    DWORD startupFlags;
    WORD showWindow;
    const wchar_t *commandLineSeen;
    int showSeen;
};

const WinMainCall winMainCalls[] = {
    {"unquoted", L"startup_probe.exe one two", 0, 0, L"one two", SW_SHOWDEFAULT},
    {"unquoted-with-spaces", L"C:\\a folder\\startup_probe.exe one", 0, 0, L"folder\\startup_probe.exe one",
     SW_SHOWDEFAULT},
    {"quoted", L"\"startup_probe.exe\" one two", 0, 0, L"one two", SW_SHOWDEFAULT},
    {"quoted-with-spaces", L"\"C:\\a folder\\startup probe.exe\"  one  two ", 0, 0, L"one  two ", SW_SHOWDEFAULT},
    {"quote-ends-name", L"\"startup_probe.exe\"one", 0, 0, L"one", SW_SHOWDEFAULT},
    {"unterminated-quote", L"\"startup probe.exe one", 0, 0, L"", SW_SHOWDEFAULT},
    {"tabs", L"startup_probe.exe\t \tone\ttwo\t", 0, 0, L"one\ttwo\t", SW_SHOWDEFAULT},
    {"quoted-arguments", L"startup_probe.exe \"one two\" three", 0, 0, L"\"one two\" three", SW_SHOWDEFAULT},
    {"name-only", L"startup_probe.exe", 0, 0, L"", SW_SHOWDEFAULT},
    {"blanks-only", L"startup_probe.exe \t ", 0, 0, L"", SW_SHOWDEFAULT},
    {"empty", L"", 0, 0, L"", SW_SHOWDEFAULT},
    {"show-window", L"startup_probe.exe x", STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, L"x", SW_SHOWMINNOACTIVE},
    {"show-window-hide", L"startup_probe.exe x", STARTF_USESHOWWINDOW, SW_HIDE, L"x", SW_HIDE},
    {"show-window-unflagged", L"startup_probe.exe x", 0, SW_SHOWMINNOACTIVE, L"x", SW_SHOWDEFAULT},
};

void WinMainReceives(const WinMainCall &call)
{
    const wchar_t reportVariable[] = L"VARNEL_PROBE_WINMAIN";
    ScratchFolder scratch(L"winmain");
    std::wstring report = scratch.File(L"arguments");
    ChildOptions options;
    options.commandLine = call.commandLine;
    options.variables = {{reportVariable, report}};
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
