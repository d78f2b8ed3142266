/* The program's entry: it shows the lookup dialog and ends when the dialog
 * does. The command line and the show flag are ignored; the template's
 * WS_VISIBLE style shows the dialog. */
#include "lookup_dialog.h"
#include "platform/platform.h"
#include "resource.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    /* A dialog that cannot be created ends the program all the same, quietly. */
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_LOOKUP), NULL, LookupDlgProc, 0);
    return 0;
}
