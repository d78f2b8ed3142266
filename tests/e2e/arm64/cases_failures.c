/* Lookups through the dialog's buttons that the system does not resolve,
 * each with the box that it shows (../failed_lookups.h, which the C++
 * driver runs too), and empty input, which does nothing. */
#include "cases.h"
#include "dialog_answers.h"
#include "dialog_checks.h"
#include "resource.h"

typedef struct {
    int button;
    const wchar_t *input;
    const Failure *failure;
    Dismissal dismissal;
} FailedLookup;

/* A lookup that fails, after a success so that there is a result to keep;
 * after the box the dialog does the next lookup. */
static void ExpectFailure(CaseRun *run, const void *data, const wchar_t *exe)
{
    const FailedLookup *lookup = data;
    Varnel app;
    if (OpenVarnel(run, exe, &app) && ExpectLookup(run, &app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"), ClickOk) &&
        ExpectLookup(run, &app, lookup->button, lookup->input, FailsWith(lookup->failure), lookup->dismissal))
        ExpectLookup(run, &app, IDC_NAME, L"S-1-5-32-544", Shows(L"BUILTIN\\Administrators"), ClickOk);
    CloseVarnel(&app);
}

static void EmptyInputDoesNothing(CaseRun *run, const void *data, const wchar_t *exe)
{
    const int *button = data;
    Varnel app;
    if (OpenVarnel(run, exe, &app) && WriteText(run, Control(&app, IDC_RESULT), EARLIER_RESULT) &&
        Click(run, &app, *button) && Flush(run, &app))
        ExpectNothingHappened(run, &app, EARLIER_RESULT);
    CloseVarnel(&app);
}

int FailureCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        FailedLookup lookup;
        const char *wineFault;
    } rows[] = {
#define FAILED_LOOKUP(name, button, input, failure, dismissal, wineFault) \
    {name, ROW_SITE, {button, input, &failure, dismissal}, wineFault},
#include "failed_lookups.h"
#undef FAILED_LOOKUP
    };
    static const int sidButton = IDC_SID;
    static const int nameButton = IDC_NAME;
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count,
                (Case){rows[i].name, rows[i].row, ExpectFailure, &rows[i].lookup, rows[i].wineFault});
    AddCase(table, capacity, &count, (Case){"sid.empty-input", HERE, EmptyInputDoesNothing, &sidButton, NULL});
    AddCase(table, capacity, &count, (Case){"name.empty-input", HERE, EmptyInputDoesNothing, &nameButton, NULL});
    return count;
}
