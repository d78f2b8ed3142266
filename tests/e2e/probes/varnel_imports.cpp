/* One function of each DLL that varnel.exe imports, linked into the probes
 * that must load what varnel.exe loads before either runs any code. None is
 * called. */
#include <windows.h>

#include <stdlib.h>

namespace {

__attribute__((used)) const void *const varnelImports[] = {
    reinterpret_cast<const void *>(DialogBoxParamW),
    reinterpret_cast<const void *>(LookupAccountNameW),
    reinterpret_cast<const void *>(exit),
};

}
