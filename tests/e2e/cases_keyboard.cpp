/* The dialog from the keyboard, and every way of closing it: keys go in
 * through the system's input queue, to whatever has the focus. */
#include <windows.h>

#include "cases.h"
#include "check.h"
#include "clipboard.h"
#include "dialog_checks.h"
#include "resource.h"
#include "user_input.h"

namespace {

void ExpectFocus(const VarnelApp &app, int id, const std::string &when)
{
    HWND focus = app.Focus();
    Require(focus == app.Control(id), "the focus " + when + ": expected on control " + std::to_string(id) + ", got " +
                                          WindowName(focus));
}

void TabTo(const VarnelApp &app, int id)
{
    for (int presses = 0; presses < 4 && app.Focus() != app.Control(id); ++presses) {
        PressKey(VK_TAB);
        app.Flush();
    }
    ExpectFocus(app, id, "after tabbing to it");
}

/* Enter is the dialog's IDOK, which the program does not act on: no lookup
 * runs, though the input would resolve. */
void EnterInFieldDoesNothing(const Context &context, int field)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"SYSTEM");
    app.SetText(IDC_RESULT, earlierResult);
    TabTo(app, field);
    PressKey(VK_RETURN);
    app.Flush();
    ExpectNothingHappened(app, earlierResult, "Enter in control " + std::to_string(field));
    ExpectFocus(app, field, "after Enter");
    Expect(WaitForSingleObject(app.Process(), 0) == WAIT_TIMEOUT, "Enter ended the program");
}

void TabCyclesInOrder(const Context &context)
{
    VarnelApp app(context.exe);
    const int order[] = {IDC_RESULT, IDC_NAME, IDC_SID, IDC_INPUT};
    for (int id : order) {
        PressKey(VK_TAB);
        app.Flush();
        ExpectFocus(app, id, "after Tab");
    }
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
    const Lookup bySid[] = {{L"SYSTEM", L"S-1-5-18"}, {L"Administrators", L"S-1-5-32-544"}};
    const Lookup byName[] = {{L"S-1-5-18", L"NT AUTHORITY\\SYSTEM"}, {L"S-1-5-32-544", L"BUILTIN\\Administrators"}};
    const Lookup *lookups = button == IDC_SID ? bySid : byName;
    VarnelApp app(context.exe);
    app.SetText(IDC_RESULT, earlierResult);
    TabTo(app, button);
    for (int press = 0; press < 2; ++press) {
        app.SetText(IDC_INPUT, lookups[press].input);
        std::wstring resultBefore = app.Text(IDC_RESULT);
        PressKey(key);
        app.Flush();
        ExpectShown(app, Shows(lookups[press].result), lookups[press].input, resultBefore);
        ExpectFocus(app, button, "after the button ran");
    }
}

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
    app.SetText(IDC_INPUT, L"Everyone");
    std::wstring resultBefore = app.Text(IDC_RESULT);
    PressKey(VK_SPACE);
    app.Flush();
    ExpectShown(app, Shows(L"S-1-1-0"), L"Everyone", resultBefore);
}

/* Enter runs the default push button. Whether a click makes the clicked
 * button the default is the dialog manager's choice (Wine's does not), so
 * the case asks the button: a default button runs, otherwise Enter is the
 * IDOK that the program leaves alone. */
void EnterAfterClick(const Context &context)
{
    VarnelApp app(context.exe);
    app.SetText(IDC_INPUT, L"S-1-5-18");
    ClickWithMouse(app, IDC_NAME);
    ExpectShown(app, Shows(L"NT AUTHORITY\\SYSTEM"), L"S-1-5-18", L"");
    ExpectFocus(app, IDC_NAME, "after the click");
    DWORD_PTR code = 0;
    SendMessageTimeoutW(app.Control(IDC_NAME), WM_GETDLGCODE, 0, 0, SMTO_ABORTIFHUNG, 5000, &code);
    app.SetText(IDC_INPUT, L"S-1-5-32-544");
    std::wstring resultBefore = app.Text(IDC_RESULT);
    PressKey(VK_RETURN);
    app.Flush();
    if (code & DLGC_DEFPUSHBUTTON)
        ExpectShown(app, Shows(L"BUILTIN\\Administrators"), L"S-1-5-32-544", resultBefore);
    else
        ExpectNothingHappened(app, resultBefore, "Enter with a button that is not the default");
}

void ResultCannotBeTypedInto(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
    std::wstring result = app.Text(IDC_RESULT);
    TabTo(app, IDC_RESULT);
    TypeText(L"typed");
    PressKey(VK_BACK);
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
    SetClipboardText(L"before the copy");
    TabTo(app, IDC_RESULT);
    PressKey(VK_HOME);
    PressChord({VK_SHIFT, VK_END});
    PressChord({VK_CONTROL, 'C'});
    app.Flush();
    ExpectEqual(app.Text(IDC_RESULT), ClipboardText(), "the clipboard after copying the result field");
}

enum class Closing { Escape, AltF4, CloseBox, SystemMenuKeys, SystemMenuCommand };

/* The point in the caption where the system says the close box is: the
 * middle of the points for which the window answers HTCLOSE. */
POINT CloseBoxPoint(HWND dialog)
{
    RECT window;
    GetWindowRect(dialog, &window);
    long sumX = 0, sumY = 0, count = 0;
    int captionBottom = window.top + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME) + 2;
    int searchLeft = window.right - 4 * GetSystemMetrics(SM_CXSIZE);
    for (int y = window.top; y < captionBottom; y += 2) {
        for (int x = window.right - 1; x > searchLeft; x -= 2) {
            DWORD_PTR hit = 0;
            SendMessageTimeoutW(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit);
            if (hit == HTCLOSE) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    Require(count > 0, "no point of the caption answers HTCLOSE");
    return {sumX / count, sumY / count};
}

void OpenSystemMenuAndClose(VarnelApp &app)
{
    PressChord({VK_MENU, VK_SPACE});
    DWORD start = GetTickCount();
    bool open = false;
    while (!open && GetTickCount() - start < 5000) {
        for (HWND window : TopLevelWindows(app.ProcessId()))
            open = open || (ClassName(window) == L"#32768" && IsWindowVisible(window));
        Sleep(10);
    }
    Require(open, "Alt+Space opened no system menu");
    app.Flush();
    open = false;
    for (HWND window : TopLevelWindows(app.ProcessId()))
        open = open || (ClassName(window) == L"#32768" && IsWindowVisible(window));
    Require(open, "the system menu closed before anything was chosen");
    /* C chooses Close in English, and in many other languages too; the
     * last item is not Close in every system (Wine adds "About Wine"). */
    PressKey('C');
}

void Close(VarnelApp &app, Closing closing)
{
    switch (closing) {
    case Closing::Escape:
        PressKey(VK_ESCAPE);
        break;
    case Closing::AltF4:
        PressChord({VK_MENU, VK_F4});
        break;
    case Closing::CloseBox: {
        POINT point = CloseBoxPoint(app.Dialog());
        ClickAt(point);
        break;
    }
    case Closing::SystemMenuKeys:
        OpenSystemMenuAndClose(app);
        break;
    case Closing::SystemMenuCommand:
        Require(PostMessageW(app.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE, "cannot post WM_SYSCOMMAND");
        break;
    }
}

enum class Fields { Empty, InputOnly, Both, AfterErrorBox };

struct ClosingRow {
    const char *name;
    Closing closing;
    Fields fields;
    int focus;
    const wchar_t *arguments;
};

void ClosesWithExitCodeZero(const Context &context, const ClosingRow &row)
{
    VarnelApp app(context.exe, {row.arguments});
    switch (row.fields) {
    case Fields::Empty:
        break;
    case Fields::InputOnly:
        app.SetText(IDC_INPUT, L"text left in the field");
        break;
    case Fields::Both:
        ExpectLookup(app, IDC_NAME, L"S-1-5-32-544", Shows(L"BUILTIN\\Administrators"));
        break;
    case Fields::AfterErrorBox:
        ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
        ExpectLookup(app, IDC_NAME, L"garbage", FailsWith(invalidSid));
        break;
    }
    TabTo(app, row.focus);
    Close(app, row.closing);
    ExpectEqual(0, app.WaitForExit(), "the exit code");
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
    for (const ButtonKey &row : buttonKeys)
        cases.push_back({row.name, [row](const Context &context) { KeyRunsFocusedButton(context, row.button, row.key); }});
    return cases;
}

std::vector<Case> ClosingCases()
{
    const ClosingRow rows[] = {
        {"escape", Closing::Escape, Fields::InputOnly, IDC_INPUT, L""},
        {"escape-on-button", Closing::Escape, Fields::Both, IDC_SID, L""},
        {"escape-after-error-box", Closing::Escape, Fields::AfterErrorBox, IDC_RESULT, L""},
        {"alt-f4", Closing::AltF4, Fields::Both, IDC_INPUT, L""},
        {"alt-f4-empty", Closing::AltF4, Fields::Empty, IDC_NAME, L""},
        {"close-box", Closing::CloseBox, Fields::Both, IDC_INPUT, L""},
        {"close-box-empty", Closing::CloseBox, Fields::Empty, IDC_INPUT, L""},
        {"system-menu-keys", Closing::SystemMenuKeys, Fields::InputOnly, IDC_RESULT, L""},
        {"system-menu-command", Closing::SystemMenuCommand, Fields::Both, IDC_INPUT, L""},
        {"arguments-ignored", Closing::Escape, Fields::Both, IDC_INPUT, L"/? --help -x \"a quoted argument\" C:\\file.txt"},
    };
    std::vector<Case> cases;
    for (const ClosingRow &row : rows)
        cases.push_back({row.name, [row](const Context &context) { ClosesWithExitCodeZero(context, row); }});
    return cases;
}
