/* Shows the system's own text for an error code, in the user's language as
 * the system chooses it. A code that the system has no text for is still
 * reported, by its number, so that a failure never passes for a success. */
#include "error_box.h"

void ShowErrorBox(HWND owner, DWORD error)
{
    LPWSTR systemText = NULL;
    /* With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address
     * of the pointer that receives the block. */
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                       NULL, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPWSTR)&systemText, 0, NULL);
    /* "Error 4294967295 (0xFFFFFFFF)" is the longest such text. */
    WCHAR codeText[32];
    if (length == 0)
        wsprintfW(codeText, L"Error %u (0x%08X)", (UINT)error, (UINT)error);

    MessageBoxW(owner, length != 0 ? systemText : codeText, L"Error", MB_OK | MB_ICONERROR);

    /* A failed FormatMessageW allocated nothing, so there is nothing to free. */
    if (length != 0)
        LocalFree(systemText);
}
