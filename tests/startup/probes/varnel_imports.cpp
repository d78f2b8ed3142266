/* Every platform operation of the program, from their list, linked into the
 * probes that must load what varnel.exe loads before either runs any code,
 * and the C runtime's exit for msvcrt.dll. None is called. */
#include <stdlib.h>

#include "platform/platform.h"

namespace {

__attribute__((used)) const void *const varnelImports[] = {
#define PLATFORM_OPERATION(dll, result, convention, name, parameters) reinterpret_cast<const void *>(name),
#include "platform/operations.h"
#undef PLATFORM_OPERATION
    reinterpret_cast<const void *>(exit),
};

}
