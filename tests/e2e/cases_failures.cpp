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
    /* No row has a code that the system has no text for, which the box would
     * show by its number ("Error 1234 (0x000004D2)"): under Wine every input
     * fails with one of these two codes, whose texts the system has. */
    const char *const blanksPastTheEnd =
        "Wine's SID parser reads past the end of a string of blanks, so its answer depends on what lies after it";
    const Row rows[] = {
        {"sid.unknown-name", IDC_SID, L"no-such-account-e2e", noneMapped, Dismissal::ClickOk, nullptr},
        {"sid.blanks", IDC_SID, L"   ", noneMapped, Dismissal::EnterKey, nullptr},
        {"sid.unknown-domain", IDC_SID, L"NO-SUCH-DOMAIN\\SYSTEM", noneMapped, Dismissal::SpaceKey, nullptr},
        {"name.garbage", IDC_NAME, L"garbage", invalidSid, Dismissal::ClickOk, nullptr},
        {"name.blanks", IDC_NAME, L"   ", invalidSid, Dismissal::EnterKey, blanksPastTheEnd},
        {"name.account-name", IDC_NAME, L"SYSTEM", invalidSid, Dismissal::SpaceKey, nullptr},
        {"name.no-such-account", IDC_NAME, L"S-1-5-21-1-2-3-4", noneMapped, Dismissal::ClickOk, nullptr},
        {"name.unknown-authority", IDC_NAME, L"S-1-99-1", noneMapped, Dismissal::EnterKey, nullptr},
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
