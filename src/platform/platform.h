/* The one header through which the program reaches the platform.
 * Built for Windows it is the toolchain's own Windows headers; built natively
 * for the tests it is the project's declarations of the few types, constants
 * and operations that the program uses, which the simulated platform defines.
 * The program's code is the same in both builds. */
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include "hosted.h"
#endif
