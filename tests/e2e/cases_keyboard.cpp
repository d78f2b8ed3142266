/* The dialog from the keyboard: keys go in through the system's input
 * queue, to whatever has the focus. */
#include <windows.h>

#include <cstdio>

#include "cases.h"
#include "check.h"
#include "clipboard.h"
#include "dialog_checks.h"
#include "resource.h"
#include "user_input.h"

namespace {

/* Enter is the dialog's IDOK, which the program does not act on: no lookup
 * runs, though the input would resolve. */
void EnterInFieldDoesNothing(const Context &context, int field)
{
    // The input would resolve and the result field holds a known text, so a lookup that ran by
    // mistake would show as a changed result.
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"SYSTEM");
    app.SetText(IDC_RESULT, earlierResult);
    TabTo(app, field);
    PressKey(VK_RETURN);
    app.Flush();
    ExpectNothingHappened(app, earlierResult, "Enter in control " + std::to_string(field));
    ExpectFocus(app, field, "after Enter");
    // A zero wait that times out means that the process still runs; IDOK could also have closed
    // the dialog.
    Expect(WaitForSingleObject(app.Process(), 0) == WAIT_TIMEOUT, "Enter ended the program");
}

// Goes once round in each direction. Flush comes before each check, since the focus moves only
// when the program handles the key.
void TabCyclesInOrder(const Context &context)
{
    VarnelApp app(context.exe);
    // Starts from the input field, which has the focus at first, and so ends there after four
    // presses.
    const int order[] = {IDC_RESULT, IDC_NAME, IDC_SID, IDC_INPUT};
    for (int id : order) {
        PressKey(VK_TAB);
        app.Flush();
        ExpectFocus(app, id, "after Tab");
    }
    // The same ring in reverse, starting where the first loop ended.
    const int backwards[] = {IDC_SID, IDC_NAME, IDC_RESULT, IDC_INPUT};
    for (int id : backwards) {
        PressChord({VK_SHIFT, VK_TAB});
        app.Flush();
        ExpectFocus(app, id, "after Shift+Tab");
    }
}

/* The focused button runs on Space or Enter, and runs again on the next press. */
void KeyRunsFocusedButton(const Context &context, int button, WORD key)
{
    struct Lookup {
        const wchar_t *input;
        const wchar_t *result;
    };
    // The two lookups of a button have different results, so the first answer left standing cannot
    // pass for the second.
    const Lookup bySid[] = {{L"SYSTEM", L"S-1-5-18"}, {L"Administrators", L"S-1-5-32-544"}};
    const Lookup byName[] = {{L"S-1-5-18", L"NT AUTHORITY\\SYSTEM"}, {L"S-1-5-32-544", L"BUILTIN\\Administrators"}};
    const Lookup *lookups = button == IDC_SID ? bySid : byName;
    VarnelApp app(context.exe);
    app.SetText(IDC_RESULT, earlierResult);
    // Tabbed to only once: the second press also shows that the button kept the focus after its
    // first run.
    TabTo(app, button);
    for (int press = 0; press < 2; ++press) {
        app.SetText(IDC_INPUT, lookups[press].input);
        // Read before the key, as the state to compare with. For the SID button's second press it
        // is S-1-5-18, and S-1-5-32-544 must replace it.
        std::wstring resultBefore = app.Text(IDC_RESULT);
        PressKey(key);
        app.Flush();
        ExpectShown(app, Shows(lookups[press].result), lookups[press].input, resultBefore);
        ExpectFocus(app, button, "after the button ran");
    }
}

// Clicks the middle of the control in screen coordinates, which GetWindowRect gives: edges at 100
// and 180 make x 140. Returns once the program has taken the click.
void ClickWithMouse(const VarnelApp &app, int id)
{
    RECT button;
    GetWindowRect(app.Control(id), &button);
    ClickAt({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    app.Flush();
}

/* A click leaves the focus on the button, so Space runs it again. */
void SpaceAfterClickRunsButtonAgain(const Context &context)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"SYSTEM");
    ClickWithMouse(app, IDC_SID);
    ExpectShown(app, Shows(L"S-1-5-18"), L"SYSTEM", L"");
    ExpectFocus(app, IDC_SID, "after the click");
    // Another input gives another result, so that the second run can be told from the first.
    app.SetText(IDC_INPUT, L"Everyone");
    std::wstring resultBefore = app.Text(IDC_RESULT);
    PressKey(VK_SPACE);
    app.Flush();
    ExpectShown(app, Shows(L"S-1-1-0"), L"Everyone", resultBefore);
}

/* Enter runs the default push button. Whether a click makes the clicked
 * button the default is the dialog manager's choice (Wine's does not), so
 * the case asks the button, and says what it answered: a default button
 * runs, otherwise Enter is the IDOK that the program leaves alone. */
void EnterAfterClick(const Context &context)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"S-1-5-18");
    ClickWithMouse(app, IDC_NAME);
    ExpectShown(app, Shows(L"NT AUTHORITY\\SYSTEM"), L"S-1-5-18", L"");
    ExpectFocus(app, IDC_NAME, "after the click");
    DWORD_PTR code = 0;
    // Asked after the click and before Enter, when the button's state is the one that Enter will
    // meet. The timeout keeps a hung program from blocking the case.
    LRESULT answered = SendMessageTimeoutW(app.Control(IDC_NAME), WM_GETDLGCODE, 0, 0, SMTO_ABORTIFHUNG, 5000, &code);
    DWORD error = GetLastError();
    Require(answered != 0, "the Name button did not answer WM_GETDLGCODE: error " + std::to_string(error));
    // A button answers with DLGC_DEFPUSHBUTTON while it is the default one, and otherwise with
    // DLGC_UNDEFPUSHBUTTON.
    bool isDefault = (code & DLGC_DEFPUSHBUTTON) != 0;
    std::printf("    the clicked button is %s, so Enter must %s\n", isDefault ? "the default" : "not the default",
                isDefault ? "run it" : "do nothing");
    // Differs from the first input, so that a run of the button would change the result in either
    // branch.
    app.SetText(IDC_INPUT, L"S-1-5-32-544");
    std::wstring resultBefore = app.Text(IDC_RESULT);
    PressKey(VK_RETURN);
    app.Flush();
    if (isDefault)
        ExpectShown(app, Shows(L"BUILTIN\\Administrators"), L"S-1-5-32-544", resultBefore);
    else
        ExpectNothingHappened(app, resultBefore, "Enter with a button that is not the default");
}

// Tries each way of changing the text: typing, deleting backwards and forwards, and cutting. The
// field must first hold a result, or the deletions would have nothing to remove.
void ResultCannotBeTypedInto(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
    std::wstring result = app.Text(IDC_RESULT);
    TabTo(app, IDC_RESULT);
    TypeText(L"typed");
    PressKey(VK_BACK);
    // Moves the caret to the start, so that Delete has a character after it.
    PressKey(VK_HOME);
    PressKey(VK_DELETE);
    PressChord({VK_CONTROL, 'X'});
    app.Flush();
    ExpectEqual(result, app.Text(IDC_RESULT), "the result field after typing into it");
}

void CopyResultToClipboard(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"Administrators", Shows(L"S-1-5-32-544"));
    // A known text replaces whatever the clipboard held, so that an earlier copy of the same SID
    // cannot make the case pass.
    SetClipboardText(L"before the copy");
    TabTo(app, IDC_RESULT);
    // Home, then Shift+End, selects the whole line wherever the caret was.
    PressKey(VK_HOME);
    PressChord({VK_SHIFT, VK_END});
    PressChord({VK_CONTROL, 'C'});
    app.Flush();
    // Flush has already seen Ctrl+C taken, so the clipboard is read after the copy.
    ExpectEqual(app.Text(IDC_RESULT), ClipboardText(), "the clipboard after copying the result field");
}

}

std::vector<Case> KeyboardCases()
{
    struct ButtonKey {
        const char *name;
        int button;
        WORD key;
    };
    const ButtonKey buttonKeys[] = {
        {"space-runs-sid", IDC_SID, VK_SPACE},
        {"enter-runs-sid", IDC_SID, VK_RETURN},
        {"space-runs-name", IDC_NAME, VK_SPACE},
        {"enter-runs-name", IDC_NAME, VK_RETURN},
    };
    std::vector<Case> cases = {
        {"enter-in-input", [](const Context &context) { EnterInFieldDoesNothing(context, IDC_INPUT); }},
        {"enter-in-result", [](const Context &context) { EnterInFieldDoesNothing(context, IDC_RESULT); }},
        {"tab-order", TabCyclesInOrder},
        {"space-after-click", SpaceAfterClickRunsButtonAgain},
        {"enter-after-click", EnterAfterClick},
        {"result-read-only", ResultCannotBeTypedInto},
        {"copy-result", CopyResultToClipboard},
    };
    // The lambda copies the row, since the array does not outlive this function.
    for (const ButtonKey &row : buttonKeys)
        cases.push_back(
            {row.name, [row](const Context &context) { KeyRunsFocusedButton(context, row.button, row.key); }});
    return cases;
}
