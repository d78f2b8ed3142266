/* The least program that shows the lookup dialog: the same template, and a
 * procedure that does nothing but close it. varnel.exe's start-up, memory and
 * size are measured against this, so it must stay this small. */
#include <windows.h>

#include "resource.h"

/* TRUE from WM_INITDIALOG puts the focus in the input field, as the lookup
 * dialog does, so that both show the same dialog in the same state. */
static INT_PTR CALLBACK FloorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, 0);
        return FALSE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_LOOKUP), NULL, FloorDlgProc, 0);
    return 0;
}
