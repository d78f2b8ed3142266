/* Lookups through the dialog's buttons that the system does not resolve,
 * each with the box it shows, and empty input, which does nothing. */
#include <windows.h>

#include "cases.h"
#include "check.h"
#include "dialog_checks.h"
#include "resource.h"

namespace {

/* A lookup that fails, after a success so that there is a result to keep;
 * after the box the dialog does the next lookup. */
void ExpectFailure(const Context &context, int button, const std::wstring &input, const Failure &failure,
                   Dismissal dismissal)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
    ExpectLookup(app, button, input, FailsWith(failure), dismissal);
    ExpectLookup(app, IDC_NAME, L"S-1-5-32-544", Shows(L"BUILTIN\\Administrators"));
}

void EmptyInputDoesNothing(const Context &context, int button)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_RESULT, earlierResult);
    app.Click(button);
    app.Flush();
    ExpectNothingHappened(app, earlierResult, ButtonName(button) + " with an empty input field");
}

}

std::vector<Case> FailureCases()
{
    struct Row {
        const char *name;
        int button;
        const wchar_t *input;
        const Failure &failure;
        Dismissal dismissal;
        const char *wineFault;
    };
    const Row rows[] = {
#define FAILED_LOOKUP(name, button, input, failure, dismissal, wineFault) \
    {name, button, input, failure, Dismissal::dismissal, wineFault},
#include "failed_lookups.h"
#undef FAILED_LOOKUP
    };
    std::vector<Case> cases;
    for (const Row &row : rows)
        cases.push_back({row.name,
                         [row](const Context &context) {
                             ExpectFailure(context, row.button, row.input, row.failure, row.dismissal);
                         },
                         row.wineFault});
    cases.push_back({"sid.empty-input", [](const Context &context) { EmptyInputDoesNothing(context, IDC_SID); }});
    cases.push_back({"name.empty-input", [](const Context &context) { EmptyInputDoesNothing(context, IDC_NAME); }});
    return cases;
}
