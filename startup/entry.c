/* The entry point of a GUI exe such as varnel.exe, in place of MinGW's
 * start-up, which is not linked into it: it prepares the process (the DLL
 * search restricted, then the stack guard seeded where the loader has not)
 * and enters WinMain with what the platform's start-up would pass it. Why
 * MinGW's start-up is left out: docs/startup.md.
 * Nothing here is compiled with the stack protector: the guard changes
 * under this frame. */
#include <stdlib.h>
#include <windows.h>

#include "startup.h"

/* The linker's symbol for the image's own base address. */
extern IMAGE_DOS_HEADER __ImageBase;

/* What WinMain receives as its command line: the text after the program's
 * name, which is quoted when it holds a space, and the blanks after it. */
static char *AfterProgramName(char *commandLine)
{
    char *at = commandLine;
    if (*at == '"') {
        do
            ++at;
        while (*at != '\0' && *at != '"');
        if (*at == '"')
            ++at;
    } else {
        while (*at > ' ')
            ++at;
    }
    while (*at != '\0' && *at <= ' ')
        ++at;
    return at;
}

static int ShowFlag(void)
{
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
}

int VarnelStartup(void)
{
    PrepareProcess();
    /* The command line from kernel32, through the import table: the C
     * runtime's copy is reached on x64 through a pointer of its import
     * library's own, in writable memory and outside the import table, which
     * the guard does not check. The C runtime's exit, with WinMain's value as
     * the exit code. */
    exit(WinMain((HINSTANCE)&__ImageBase, NULL, AfterProgramName(GetCommandLineA()), ShowFlag()));
}
