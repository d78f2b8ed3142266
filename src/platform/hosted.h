/* Declarations of the Windows types, constants and operations that the program
 * uses, for native builds, where the simulated platform defines them. Wide text
 * keeps the host's wchar_t. Only what the program needs is here: anything more
 * belongs to the simulation. */
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define WINAPIV
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef wchar_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef char *LPSTR;
typedef const void *LPCVOID;
typedef void *PSID;
typedef void *HLOCAL;

/* Distinct handle types, so that one cannot be passed for another. */
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__ *name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);

typedef enum _SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
    SidTypeLabel,
    SidTypeLogonSession
} SID_NAME_USE;

typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define FALSE 0
#define TRUE  1

#define WM_INITDIALOG 0x0110
#define WM_COMMAND    0x0111
#define IDCANCEL      2

#define MB_OK        0x00000000u
#define MB_ICONERROR 0x00000010u

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS  0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM     0x00001000u
#define LANG_NEUTRAL                   0x00
#define SUBLANG_DEFAULT                0x01
#define MAKELANGID(primary, sub)       ((((WORD)(sub)) << 10) | (WORD)(primary))

#define LOWORD(value)        ((WORD)(((ULONG_PTR)(value)) & 0xffff))
#define HIWORD(value)        ((WORD)((((ULONG_PTR)(value)) >> 16) & 0xffff))
#define MAKEINTRESOURCEW(id) ((LPWSTR)(ULONG_PTR)((WORD)(id)))
#define ARRAYSIZE(array)     (sizeof(array) / sizeof((array)[0]))

/* The platform operations, declared from their list. */
#define PLATFORM_OPERATION(dll, result, convention, name, parameters) result convention name parameters;
#include "operations.h"
#undef PLATFORM_OPERATION

/* The runtime's start-up calls this once and exits with what it returns. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
