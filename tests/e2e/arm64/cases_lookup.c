/* Lookups through the dialog's buttons that the system resolves, each with
 * its answer written out (../resolved_lookups.h, which the C++ driver runs
 * too), and both buttons on one dialog. */
#include "cases.h"
#include "current_user.h"
#include "dialog_answers.h"
#include "dialog_checks.h"
#include "resource.h"

#include <lmcons.h>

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

/* The current user, whom no literal can name, from the system's answers:
 * looked up by name, by domain and name, and by SID. */
typedef enum { ByName, ByAccount, BySid } CurrentUserLookup;

static void ExpectCurrentUser(CaseRun *run, const void *data, const wchar_t *exe)
{
    const CurrentUserLookup *lookup = data;
    wchar_t name[UNLEN + 1];
    wchar_t account[DNLEN + 1 + UNLEN + 1];
    /* "S-1-", an authority of up to 15 digits and 15 sub-authorities of up
     * to 10 digits, each after a dash, are 184 characters at most. */
    wchar_t sid[192];
    if (!Expect(run, CurrentUserName(name, COUNT_OF(name)), "GetUserNameW failed") ||
        !Expect(run, CurrentUserAccount(account, COUNT_OF(account)), "GetUserNameExW failed") ||
        !Expect(run, CurrentUserSid(sid, COUNT_OF(sid)), "the token's user has no SID string"))
        return;
    Varnel app;
    if (OpenVarnel(run, exe, &app) && WriteText(run, Control(&app, IDC_RESULT), EARLIER_RESULT)) {
        switch (*lookup) {
        case ByName:
            ExpectLookup(run, &app, IDC_SID, name, Shows(sid), ClickOk);
            break;
        case ByAccount:
            ExpectLookup(run, &app, IDC_SID, account, Shows(sid), ClickOk);
            break;
        case BySid:
            ExpectLookup(run, &app, IDC_NAME, sid, Shows(account), ClickOk);
            break;
        }
    }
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
    static const CurrentUserLookup byName = ByName;
    static const CurrentUserLookup byAccount = ByAccount;
    static const CurrentUserLookup bySid = BySid;
    AddCase(table, capacity, &count, (Case){"sid.current-user", HERE, ExpectCurrentUser, &byName, NULL});
    AddCase(table, capacity, &count, (Case){"sid.current-user-with-domain", HERE, ExpectCurrentUser, &byAccount, NULL});
    AddCase(table, capacity, &count, (Case){"name.current-user", HERE, ExpectCurrentUser, &bySid, NULL});
    AddCase(table, capacity, &count, (Case){"both-buttons", HERE, BothButtonsOnOneDialog, NULL, NULL});
    return count;
}
