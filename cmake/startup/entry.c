/* The exe's entry point. It runs before any code of the C runtime or the
 * program, and before the dialog manager loads anything for a window:
 * first the DLL search is restricted, so that nothing loaded from here on
 * comes from the exe's folder, then the stack guard is seeded, and only
 * then does MinGW's own start-up run, which ends in WinMain.
 * Nothing here is compiled with the stack protector: the guard changes
 * under this frame. */
#include "startup.h"

/* MinGW's start-up for a GUI program (crt2.o); it ends the process itself. */
int WinMainCRTStartup(void);

int VarnelStartup(void)
{
    RestrictDllSearchToSystem32();
    SeedStackGuard();
    return WinMainCRTStartup();
}
