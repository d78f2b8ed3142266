/* The entry point of a GUI exe such as varnel.exe. It runs before any other
 * code of the process's own: first the DLL search is restricted, so that
 * nothing loaded from here on comes from the exe's folder, then the stack
 * guard is seeded where the loader has not, and then WinMain is entered. MinGW's own start-up is not
 * linked into it: its code is not compiled for Control Flow Guard, and it
 * hands the loader and the C runtime callbacks (its TLS callbacks and its
 * initialisers) that the linker cannot find to list in the guard's table,
 * so a guarded Windows would end the exe at the first of them. The program
 * needs none of what it sets up: it has no constructors, thread-local data,
 * arguments or signal handlers.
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
