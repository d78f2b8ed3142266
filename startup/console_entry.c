/* The entry point of a console exe (the tests' drivers and the benchmark's
 * measuring program). After the runtime's own preparation it runs MinGW's
 * start-up, which sets up the C and C++ runtimes and ends in main, so such
 * an exe is linked without the guard's tables (docs/startup.md). Nothing
 * here is compiled with the stack protector: the guard changes under this
 * frame. */
#include "startup.h"

/* MinGW's console start-up (crt2.o), which ends the process itself. */
int mainCRTStartup(void);

int VarnelConsoleStartup(void)
{
    PrepareProcess();
    return mainCRTStartup();
}
