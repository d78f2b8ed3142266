/* The exe's entry points, for a GUI and for a console program. They run
 * before any code of the C runtime or the program, and before the dialog
 * manager loads anything for a window: first the DLL search is restricted,
 * so that nothing loaded from here on comes from the exe's folder, then the
 * stack guard is seeded, and only then does MinGW's own start-up run, which
 * ends in WinMain or main. Nothing here is compiled with the stack
 * protector: the guard changes under this frame. */
#include "startup.h"

/* MinGW's start-ups (crt2.o); each ends the process itself. */
int WinMainCRTStartup(void);
int mainCRTStartup(void);

static void PrepareProcess(void)
{
    RestrictDllSearchToSystem32();
    SeedStackGuard();
}

int VarnelStartup(void)
{
    PrepareProcess();
    return WinMainCRTStartup();
}

int VarnelConsoleStartup(void)
{
    PrepareProcess();
    return mainCRTStartup();
}
