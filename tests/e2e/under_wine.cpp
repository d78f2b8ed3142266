/* Telling Wine from Windows by Wine's ntdll export. */
#include "under_wine.h"

#include <windows.h>

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
}
