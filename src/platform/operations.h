/* The platform operations that the program calls, one entry each:
 *
 *   PLATFORM_OPERATION(dll, result, convention, name, (parameters))
 *
 * This list is the only place that names them. hosted.h declares each
 * operation from it; the simulated platform numbers, names and logs its calls
 * by it, and names each one's body by the entry's type, so that an entry
 * without a simulated body does not link; the simulation's test of injected
 * failures needs a row for each, or does not compile; the checks of the
 * built exe read it for the imports that the program's own code may have.
 * So adding an operation takes these edits, and no others:
 *   1. its entry here;
 *   2. its simulated body, in the simulation's file of its DLL's services
 *      (tests/simulation/), which for a DLL not yet imported is a new file,
 *      listed in tests/simulation/CMakeLists.txt;
 *   3. its row in kInjectionRows (tests/simulation/simulation_test.cpp);
 *   4. for a type or constant that hosted.h lacks, its declaration there,
 *      and for an operation that <windows.h> does not declare, the system's
 *      header of it in platform.h.
 * Everything else reads this list: the exe and the probes that import what
 * it imports link its DLLs, the exe checks allow its DLLs and hold each
 * entry's convention and parameters to the system's headers, and the fuzz
 * cases may fail each new one. The includer defines
 * PLATFORM_OPERATION, which is why this header has no include guard. */

/* Dialog manager and window services (user32) */
PLATFORM_OPERATION(user32, INT_PTR, WINAPI, DialogBoxParamW,
                   (HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam))
PLATFORM_OPERATION(user32, BOOL, WINAPI, EndDialog, (HWND dialog, INT_PTR result))
PLATFORM_OPERATION(user32, HWND, WINAPI, GetDlgItem, (HWND dialog, int id))
PLATFORM_OPERATION(user32, int, WINAPI, GetWindowTextW, (HWND window, LPWSTR text, int capacity))
PLATFORM_OPERATION(user32, BOOL, WINAPI, SetWindowTextW, (HWND window, LPCWSTR text))
PLATFORM_OPERATION(user32, int, WINAPI, MessageBoxW, (HWND owner, LPCWSTR text, LPCWSTR caption, UINT type))
PLATFORM_OPERATION(user32, int, WINAPIV, wsprintfW, (LPWSTR buffer, LPCWSTR format, ...))

/* Account services (advapi32) */
PLATFORM_OPERATION(advapi32, BOOL, WINAPI, LookupAccountNameW,
                   (LPCWSTR systemName, LPCWSTR accountName, PSID sid, DWORD *sidSize, LPWSTR domain,
                    DWORD *domainCapacity, SID_NAME_USE *type))
PLATFORM_OPERATION(advapi32, BOOL, WINAPI, LookupAccountSidW,
                   (LPCWSTR systemName, PSID sid, LPWSTR name, DWORD *nameCapacity, LPWSTR domain,
                    DWORD *domainCapacity, SID_NAME_USE *type))
PLATFORM_OPERATION(advapi32, BOOL, WINAPI, ConvertSidToStringSidW, (PSID sid, LPWSTR *sidString))
PLATFORM_OPERATION(advapi32, BOOL, WINAPI, ConvertStringSidToSidW, (LPCWSTR sidString, PSID *sid))

/* Base services (kernel32) */
PLATFORM_OPERATION(kernel32, DWORD, WINAPI, GetLastError, (void))
PLATFORM_OPERATION(kernel32, DWORD, WINAPI, FormatMessageW,
                   (DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD minimumSize,
                    va_list *arguments))
PLATFORM_OPERATION(kernel32, HLOCAL, WINAPI, LocalFree, (HLOCAL block))
