/* A probe without the start-up runtime, and so without its restriction of
 * where DLLs are found: it loads the DLL named on its command line by its
 * bare name, as the system's own DLLs do, and ends. The planting cases run it
 * to show that a DLL planted beside an exe is loaded when nothing stops it.
 *
 *   load_probe NAME */
#include <windows.h>

#include <stdlib.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    if (__argc != 2)
        return 2;
    HMODULE module = LoadLibraryW(__wargv[1]);
    return module != NULL ? 0 : 1;
}
