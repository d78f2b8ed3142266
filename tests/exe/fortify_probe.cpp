/* Compiled with the program's own options, so that its object shows whether
 * those options fortify the copies that the toolchain can check: a copy of a
 * length known only at run time into an array of known size. */
#include <string.h>

void FortifyProbe(char *sink, const char *source, size_t length)
{
    char buffer[16];
    memcpy(buffer, source, length);
    memcpy(sink, buffer, sizeof(buffer));
}
