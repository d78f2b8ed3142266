/* Lookups through the dialog's buttons: accounts that the system resolves,
 * inputs that it does not, and empty input, each compared with the system's
 * own answer. */
#include <windows.h>

#include "cases.h"
#include "check.h"
#include "dialog_checks.h"
#include "resource.h"
#include "screen_pixels.h"
#include "user_input.h"

namespace {

/* A previous result, so that a lookup's effect on the field shows. */
const wchar_t earlierResult[] = L"earlier result, longer than any answer to the cases";

std::wstring CurrentUserSid()
{
    SystemAnswer answer = SidOfName(CurrentUserName());
    Require(answer.succeeded, "the system does not resolve the current user " + Shown(CurrentUserName()));
    return answer.result;
}

/* A lookup that the system answers with an account or a SID: the whole
 * result field is replaced with the answer, and the input stays as it was. */
void ExpectResolved(const Context &context, int button, const std::wstring &input)
{
    SystemAnswer answer = AnswerFor(button, input);
    Require(answer.succeeded, "the system does not resolve " + Shown(input) + ": error " +
                                  std::to_string(answer.error));
    VarnelApp app(context.exe);
    app.SetText(IDC_RESULT, earlierResult);
    ExpectLookup(app, button, input);
}

/* A lookup that the system fails, after a success so that there is a
 * result to keep; after the box the dialog does the next lookup. */
void ExpectFailure(const Context &context, int button, const std::wstring &input, Dismissal dismissal)
{
    SystemAnswer answer = AnswerFor(button, input);
    Require(!answer.succeeded, "the system resolves " + Shown(input) + " as " + Shown(answer.result) +
                                   ", so it is no failure");
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"SYSTEM");
    ExpectLookup(app, button, input, dismissal);
    ExpectLookup(app, IDC_NAME, L"S-1-5-32-544");
}

void EmptyInputDoesNothing(const Context &context, int button)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_RESULT, earlierResult);
    app.Click(button);
    app.Flush();
    ExpectNothingHappened(app, earlierResult, ButtonName(button) + " with an empty input field");
}

/* The one account, of a few well-known ones, whose domain the system gives
 * as empty: its result begins with the backslash. */
void EmptyDomainShownAsBackslash(const Context &context)
{
    const wchar_t *const candidates[] = {L"S-1-1-0", L"S-1-2-0", L"S-1-3-0", L"S-1-3-1"};
    for (const wchar_t *sid : candidates) {
        if (!NameOfSid(sid).succeeded || !DomainOfSid(sid).empty())
            continue;
        VarnelApp app(context.exe);
        ExpectLookup(app, IDC_NAME, sid);
        std::wstring result = app.Text(IDC_RESULT);
        Expect(!result.empty() && result[0] == L'\\', "an account with an empty domain is shown as " + Shown(result));
        return;
    }
    Fail("the system gives a domain for every one of the well-known SIDs tried");
}

/* The program never changes the input field, so the SID that one button
 * shows can be looked up by the other. */
void BothButtonsOnOneDialog(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"Administrators");
    std::wstring sid = app.Text(IDC_RESULT);
    ExpectLookup(app, IDC_NAME, sid);
    ExpectLookup(app, IDC_SID, L"Everyone");
    ExpectLookup(app, IDC_NAME, L"S-1-5-18");
}

void MouseClickOnButton(const Context &context)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"SYSTEM");
    RECT button;
    GetWindowRect(app.Control(IDC_SID), &button);
    ClickAt({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    app.Flush();
    ExpectShown(app, AnswerFor(IDC_SID, L"SYSTEM"), L"SYSTEM", L"");
}

/* Pictures for review: the dialog after a lookup, and an error box. */
void Pictures(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_NAME, L"S-1-5-32-544");
    SaveBitmapFile(CaptureWindow(app.Dialog()), context.picturesDir + L"\\dialog.bmp");
    app.SetText(IDC_INPUT, L"garbage");
    app.Click(IDC_NAME);
    app.Flush();
    std::vector<HWND> boxes = app.ErrorBoxes();
    Require(boxes.size() == 1, "expected one error box for \"garbage\", found " + std::to_string(boxes.size()));
    SaveBitmapFile(CaptureWindow(boxes[0]), context.picturesDir + L"\\error-box.bmp");
    PressKey(VK_RETURN);
    app.Flush();
}

}

std::vector<Case> LookupCases()
{
    struct Row {
        const char *name;
        int button;
        std::wstring (*input)();
    };
    const Row rows[] = {
        {"sid.system", IDC_SID, [] { return std::wstring(L"SYSTEM"); }},
        {"sid.system-with-domain", IDC_SID, [] { return std::wstring(L"NT AUTHORITY\\SYSTEM"); }},
        {"sid.administrators", IDC_SID, [] { return std::wstring(L"Administrators"); }},
        {"sid.administrators-with-domain", IDC_SID, [] { return std::wstring(L"BUILTIN\\Administrators"); }},
        {"sid.everyone", IDC_SID, [] { return std::wstring(L"Everyone"); }},
        {"sid.current-user", IDC_SID, CurrentUserName},
        {"name.system", IDC_NAME, [] { return std::wstring(L"S-1-5-18"); }},
        {"name.administrators", IDC_NAME, [] { return std::wstring(L"S-1-5-32-544"); }},
        {"name.users", IDC_NAME, [] { return std::wstring(L"S-1-5-32-545"); }},
        {"name.everyone", IDC_NAME, [] { return std::wstring(L"S-1-1-0"); }},
        {"name.sddl-alias", IDC_NAME, [] { return std::wstring(L"BA"); }},
        {"name.current-user", IDC_NAME, CurrentUserSid},
    };
    std::vector<Case> cases;
    for (const Row &row : rows)
        cases.push_back({row.name, [row](const Context &context) { ExpectResolved(context, row.button, row.input()); }});
    cases.push_back({"name.empty-domain", EmptyDomainShownAsBackslash});
    cases.push_back({"both-buttons", BothButtonsOnOneDialog});
    cases.push_back({"mouse-click", MouseClickOnButton});
    cases.push_back({"pictures", Pictures});
    return cases;
}

std::vector<Case> FailureCases()
{
    struct Row {
        const char *name;
        int button;
        const wchar_t *input;
        Dismissal dismissal;
    };
    /* No row of blanks for "Name": Wine's SID parser reads past the end of
     * a string of blanks, so its answer depends on what lies after it. */
    const Row rows[] = {
        {"sid.unknown-name", IDC_SID, L"no-such-account-e2e", Dismissal::ClickOk},
        {"sid.blanks", IDC_SID, L"   ", Dismissal::EnterKey},
        {"sid.unknown-domain", IDC_SID, L"NO-SUCH-DOMAIN\\SYSTEM", Dismissal::SpaceKey},
        {"name.garbage", IDC_NAME, L"garbage", Dismissal::ClickOk},
        {"name.account-name", IDC_NAME, L"SYSTEM", Dismissal::SpaceKey},
        {"name.no-such-account", IDC_NAME, L"S-1-5-21-1-2-3-4", Dismissal::ClickOk},
        {"name.unknown-authority", IDC_NAME, L"S-1-99-1", Dismissal::EnterKey},
    };
    std::vector<Case> cases;
    for (const Row &row : rows)
        cases.push_back({row.name, [row](const Context &context) {
                             ExpectFailure(context, row.button, row.input, row.dismissal);
                         }});
    cases.push_back({"sid.empty-input", [](const Context &context) { EmptyInputDoesNothing(context, IDC_SID); }});
    cases.push_back({"name.empty-input", [](const Context &context) { EmptyInputDoesNothing(context, IDC_NAME); }});
    return cases;
}
