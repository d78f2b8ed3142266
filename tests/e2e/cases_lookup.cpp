/* Lookups through the dialog's buttons that the system resolves, each with
 * its answer written out, and the pictures for review. */
#include <windows.h>

#include "cases.h"
#include "check.h"
#include "dialog_checks.h"
#include "resource.h"
#include "screen_pixels.h"
#include "user_input.h"

namespace {

/* A lookup that succeeds: the whole result field is replaced with the
 * answer, and the input stays as it was. */
void ExpectResolved(const Context &context, int button, const std::wstring &input, const std::wstring &result)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_RESULT, earlierResult);
    ExpectLookup(app, button, input, Shows(result));
}

/* The program never changes the input field, so the SID that one button
 * shows can be looked up by the other. */
void BothButtonsOnOneDialog(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"Administrators", Shows(L"S-1-5-32-544"));
    ExpectLookup(app, IDC_NAME, app.Text(IDC_RESULT), Shows(L"BUILTIN\\Administrators"));
    ExpectLookup(app, IDC_SID, L"Everyone", Shows(L"S-1-1-0"));
    ExpectLookup(app, IDC_NAME, L"S-1-5-18", Shows(L"NT AUTHORITY\\SYSTEM"));
}

/* Pictures for review: an error box, and the dialog after a lookup. Wine
 * draws a program's first window with an inactive caption until its
 * activation changes, as when the box closes; the dialog is pictured after
 * that, as Windows shows it. */
void Pictures(const Context &context)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"garbage");
    app.Click(IDC_NAME);
    app.Flush();
    std::vector<HWND> boxes = app.AwaitErrorBoxes();
    Require(boxes.size() == 1, "expected one error box for \"garbage\", found " + std::to_string(boxes.size()));
    SaveBitmapFile(CaptureWindow(boxes[0]), context.picturesDir + L"\\error-box.bmp");
    PressKey(VK_RETURN);
    app.Flush();
    ExpectLookup(app, IDC_NAME, L"S-1-5-32-544", Shows(L"BUILTIN\\Administrators"));
    SaveBitmapFile(CaptureWindow(app.Dialog()), context.picturesDir + L"\\dialog.bmp");
}

}

std::vector<Case> LookupCases()
{
    struct Row {
        const char *name;
        int button;
        const wchar_t *input;
        const wchar_t *result;
    };
    const Row rows[] = {
#define RESOLVED_LOOKUP(name, button, input, result) {name, button, input, result},
#include "resolved_lookups.h"
#undef RESOLVED_LOOKUP
    };
    std::vector<Case> cases;
    for (const Row &row : rows)
        cases.push_back(
            {row.name, [row](const Context &context) { ExpectResolved(context, row.button, row.input, row.result); }});
    cases.push_back({"sid.current-user", [](const Context &context) {
                         ExpectResolved(context, IDC_SID, CurrentUserName(), CurrentUserSid());
                     }});
    cases.push_back({"sid.current-user-with-domain", [](const Context &context) {
                         ExpectResolved(context, IDC_SID, CurrentUserAccount(), CurrentUserSid());
                     }});
    cases.push_back({"name.current-user", [](const Context &context) {
                         ExpectResolved(context, IDC_NAME, CurrentUserSid(), CurrentUserAccount());
                     }});
    cases.push_back({"both-buttons", BothButtonsOnOneDialog});
    cases.push_back({"pictures", Pictures});
    return cases;
}
