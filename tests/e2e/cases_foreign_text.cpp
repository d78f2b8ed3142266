/* Text outside ASCII and outside the Basic Multilingual Plane, typed and
 * very long pasted, and cut by the program's limits inside a surrogate
 * pair: the program fails on it as on any other text, and goes on working. */
#include <windows.h>

#include "cases.h"
#include "check.h"
#include "clipboard.h"
#include "dialog_checks.h"
#include "input_limits.h"
#include "resource.h"
#include "user_input.h"

namespace {

/* Both buttons, in turn, fail on the INPUT that the input field holds. */
void ExpectNeitherButtonAnswers(VarnelApp &app, const std::wstring &input)
{
    std::wstring resultBefore = app.Text(IDC_RESULT);
    for (int button : {IDC_SID, IDC_NAME}) {
        app.Click(button);
        app.Flush();
        ExpectShown(app, AnswerToNeither(button), input, resultBefore);
        resultBefore = app.Text(IDC_RESULT);
    }
}

/* Typed as a user types, each UTF-16 unit a key event: the field holds
 * exactly what was typed, and both buttons fail on it. */
void TypedText(const Context &context, const std::wstring &text)
{
    VarnelApp app(context.exe);
    TypeText(text);
    app.Flush();
    ExpectEqual(text, app.Text(IDC_INPUT), "the input field after typing");
    ExpectNeitherButtonAnswers(app, text);
    ExpectLookup(app, IDC_NAME, L"S-1-5-18", Shows(L"NT AUTHORITY\\SYSTEM"));
}

/* Pasted with Ctrl+V: the edit field keeps as much as it allows, which is
 * the field's business; the program reads its limit of that. */
void PastedText(const Context &context)
{
    std::wstring pasted = RepeatedTo(japanese + grinningFace + L"a", 100000);
    SetClipboardText(pasted);
    VarnelApp app(context.exe);
    PressChord({VK_CONTROL, 'V'});
    app.Flush();
    std::wstring held = app.Text(IDC_INPUT);
    Require(!held.empty(), "nothing was pasted");
    Expect(pasted.compare(0, held.size(), held) == 0, "the input field holds other text than the start of the paste");
    ExpectNeitherButtonAnswers(app, held);
    ExpectLookup(app, IDC_SID, L"Administrators", Shows(L"S-1-5-32-544"));
}

}

std::vector<Case> ForeignTextCases()
{
    return {
        {"japanese-typed", [](const Context &context) { TypedText(context, japanese); }},
        {"surrogate-pairs-typed",
         [](const Context &context) { TypedText(context, L"\U00020BB7\u91CE\u5BB6" + grinningFace); }},
        {"japanese-sid-typed", [](const Context &context) { TypedText(context, L"\uFF33-1-5-18"); }},
        /* The cut leaves the first half of a surrogate pair alone at the end. */
        {"pair-across-name-cut",
         [](const Context &context) {
             ExpectCut(context, IDC_SID, std::wstring(nameLimit - 1, L'a') + grinningFace + L"b",
                       AnswerToNeither(IDC_SID));
         }},
        {"pair-across-sid-cut",
         [](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit - 1) + grinningFace, AnswerToNeither(IDC_NAME));
         }},
        {"pasted-100000-characters", PastedText},
    };
}
