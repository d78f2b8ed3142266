/* Lookups through the dialog's buttons that the system resolves, each with
 * its answer written out (../resolved_lookups.h, which the C++ driver runs
 * too), and both buttons on one dialog. */
#include "cases.h"
#include "dialog_answers.h"
#include "dialog_checks.h"
#include "resource.h"

typedef struct {
    int button;
    const wchar_t *input;
    const wchar_t *result;
} Lookup;

/* The whole result field is replaced with the answer. */
static void ExpectResolved(CaseRun *run, const void *data, const wchar_t *exe)
{
    const Lookup *lookup = data;
    Varnel app;
    if (OpenVarnel(run, exe, &app) && WriteText(run, Control(&app, IDC_RESULT), EARLIER_RESULT))
        ExpectLookup(run, &app, lookup->button, lookup->input, Shows(lookup->result), ClickOk);
    CloseVarnel(&app);
}

/* The program never changes the input field, so the SID that one button
 * shows can be looked up by the other. */
static void BothButtonsOnOneDialog(CaseRun *run, const void *data, const wchar_t *exe)
{
    (void)data;
    Varnel app;
    if (OpenVarnel(run, exe, &app) &&
        ExpectLookup(run, &app, IDC_SID, L"Administrators", Shows(L"S-1-5-32-544"), ClickOk))
        ExpectLookup(run, &app, IDC_NAME, L"S-1-5-32-544", Shows(L"BUILTIN\\Administrators"), ClickOk);
    CloseVarnel(&app);
}

int LookupCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        Lookup lookup;
    } rows[] = {
#define RESOLVED_LOOKUP(name, button, input, result) {name, ROW_SITE, {button, input, result}},
#include "resolved_lookups.h"
#undef RESOLVED_LOOKUP
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, ExpectResolved, &rows[i].lookup, NULL});
    AddCase(table, capacity, &count, (Case){"both-buttons", HERE, BothButtonsOnOneDialog, NULL, NULL});
    return count;
}
