/* The lookup dialog's procedure: it only hands messages to their handlers,
 * and the command handler only dispatches on the control id. */
#include "lookup_dialog.h"

#include "resource.h"
#include "translate.h"

INT_PTR CALLBACK LookupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog, (HWND)wParam, lParam);
    case WM_COMMAND:
        OnCommand(dialog, LOWORD(wParam), (HWND)lParam, HIWORD(wParam));
        return FALSE;
    }
    return FALSE;
}

/* TRUE lets the dialog manager put the focus on the first tab stop, the
 * input field. */
BOOL OnInitDialog(HWND, HWND, LPARAM)
{
    return TRUE;
}

/* Only the id counts: Escape, Alt+F4 and both ways of closing the window
 * arrive as IDCANCEL, and Enter's IDOK and the edit fields' own
 * notifications fall through. */
void OnCommand(HWND dialog, int id, HWND, UINT)
{
    switch (id) {
    case IDCANCEL:
        EndDialog(dialog, 0);
        break;
    case IDC_NAME:
        TranslateSidToName(dialog);
        break;
    case IDC_SID:
        TranslateNameToSid(dialog);
        break;
    }
}
