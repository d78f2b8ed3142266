/* Closing the dialog from the keyboard and by the system's command, with
 * whatever the fields hold: the program ends with exit code 0. */
#include "cases.h"
#include "dialog_checks.h"
#include "resource.h"

typedef enum { CloseByEscape, CloseByAltF4, CloseBySystemCommand } Closing;
typedef enum { FieldsEmpty, InputFieldOnly, BothFields, AfterErrorBox } Fields;

/* The focus is the control that TabTo is given just before the closing starts. */
typedef struct {
    Closing closing;
    Fields fields;
    int focus;
} ClosingRow;

/* Returns FALSE as soon as a step fails, which ends the case before any closing is tried. */
static BOOL Fill(CaseRun *run, Varnel *app, Fields fields)
{
    switch (fields) {
    case FieldsEmpty:
        return TRUE;
    case InputFieldOnly:
        return WriteText(run, Control(app, IDC_INPUT), L"text left in the field");
    case BothFields:
        return ExpectLookup(run, app, IDC_NAME, L"S-1-5-32-544", Shows(L"BUILTIN\\Administrators"), ClickOk);
    case AfterErrorBox:
        /* The first lookup leaves S-1-5-18 in the result field. The second fails, and a failed
           translation does not touch that field, so the dialog closes with an old result beside
           rejected input. */
        return ExpectLookup(run, app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"), ClickOk) &&
               ExpectLookup(run, app, IDC_NAME, L"garbage", FailsWith(&invalidSid), ClickOk);
    }
    return FALSE;
}

static BOOL Close(CaseRun *run, Varnel *app, Closing closing)
{
    const WORD altF4[] = {VK_MENU, VK_F4};
    switch (closing) {
    case CloseByEscape:
        return PressKey(run, VK_ESCAPE);
    case CloseByAltF4:
        return PressChord(run, altF4, COUNT_OF(altF4));
    case CloseBySystemCommand:
        /* Posted, not sent, so the driver does not wait here for the dialog to handle it; the
           waiting is left to WaitForExit. */
        return Expect(run, PostMessageW(app->dialog, WM_SYSCOMMAND, SC_CLOSE, 0), "cannot post WM_SYSCOMMAND");
    }
    return FALSE;
}

static void ClosesWithExitCodeZero(CaseRun *run, const void *data, const wchar_t *exe)
{
    const ClosingRow *row = data;
    Varnel app;
    DWORD code = 0;
    /* The focus is moved after the fields are filled, so that filling them cannot change where the
       closing starts from. */
    if (OpenVarnel(run, exe, &app) && Fill(run, &app, row->fields) && TabTo(run, &app, row->focus) &&
        Close(run, &app, row->closing) && WaitForExit(run, &app, &code))
        ExpectNumber(run, 0, code, "the exit code");
    /* Reached whichever step failed, OpenVarnel included, so app must be fit for this call even
       then. */
    CloseVarnel(&app);
}

int ClosingCases(Case *table, int capacity)
{
    /* Static, because each case keeps a pointer to its row's closing, which is followed after this
       function has returned. */
    static const struct {
        const char *name;
        Site row;
        ClosingRow closing;
    } rows[] = {
        {"escape", ROW_SITE, {CloseByEscape, InputFieldOnly, IDC_INPUT}},
        {"escape-on-button", ROW_SITE, {CloseByEscape, BothFields, IDC_SID}},
        {"escape-after-error-box", ROW_SITE, {CloseByEscape, AfterErrorBox, IDC_RESULT}},
        {"alt-f4", ROW_SITE, {CloseByAltF4, BothFields, IDC_INPUT}},
        {"alt-f4-empty", ROW_SITE, {CloseByAltF4, FieldsEmpty, IDC_NAME}},
        {"system-menu-command", ROW_SITE, {CloseBySystemCommand, BothFields, IDC_INPUT}},
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count,
                (Case){rows[i].name, rows[i].row, ClosesWithExitCodeZero, &rows[i].closing, NULL});
    return count;
}
