/* The dialog as it first shows: where, with what frame, which controls in
 * which order, and where the focus is. */
#include <windows.h>

#include <cstdlib>

#include "cases.h"
#include "check.h"
#include "resource.h"
#include "varnel_app.h"

namespace {

// Each bit is tested on its own through Expect, so the caption, the class and the owner are still
// looked at after a wrong style bit.
void ExpectFrame(HWND dialog)
{
    // A bit with wanted false must be clear; the message then says "has" instead of "lacks".
    struct StyleBit {
        DWORD bit;
        bool wanted;
        const char *what;
    };
    const StyleBit bits[] = {
        {WS_POPUP, true, "a pop-up window"},       {WS_CAPTION, true, "a caption"},
        {WS_SYSMENU, true, "a system menu"},       {WS_MINIMIZEBOX, false, "a minimise box"},
        {WS_MAXIMIZEBOX, false, "a maximise box"}, {WS_THICKFRAME, false, "a sizing frame"},
        {WS_CHILD, false, "a child window"},
    };
    DWORD style = GetWindowLongW(dialog, GWL_STYLE);
    for (const StyleBit &bit : bits)
        Expect(((style & bit.bit) != 0) == bit.wanted,
               std::string("the dialog ") + (bit.wanted ? "lacks " : "has ") + bit.what);
    ExpectEqual(L"Varnel Tool", WindowText(dialog), "the caption");
    // #32770 is the class that Windows gives to its own dialog windows.
    ExpectEqual(L"#32770", ClassName(dialog), "the dialog's class");
    Expect(GetWindow(dialog, GW_OWNER) == NULL, "the dialog has an owner");
}

/* Centred in the work area of the screen that it is on, to a pixel of
 * rounding either way. */
void ExpectCentred(HWND dialog)
{
    MONITORINFO monitor = {};
    // GetMonitorInfoW fails unless cbSize holds the structure's size beforehand.
    monitor.cbSize = sizeof(monitor);
    Require(GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor) != FALSE,
            "GetMonitorInfoW failed");
    const RECT &work = monitor.rcWork;
    RECT window;
    GetWindowRect(dialog, &window);
    long width = window.right - window.left;
    long height = window.bottom - window.top;
    // The work area need not start at 0, so its left edge is added. From 0 to 1920, a width of 400
    // gives 760; a width of 401 gives 1519 / 2, cut to 759, and the tolerance admits 760 as well.
    long left = work.left + (work.right - work.left - width) / 2;
    long top = work.top + (work.bottom - work.top - height) / 2;
    Expect(std::labs(window.left - left) <= 1 && std::labs(window.top - top) <= 1,
           "the dialog is at (" + std::to_string(window.left) + ", " + std::to_string(window.top) +
               "), centred it would be at (" + std::to_string(left) + ", " + std::to_string(top) + ")");
    // An empty rectangle in the middle of the work area would pass the check above.
    Expect(width > 0 && height > 0, "the dialog has no size");
}

void ExpectControls(const VarnelApp &app)
{
    // readOnly is compared for Edit controls alone.
    struct Control {
        int id;
        const wchar_t *className;
        const wchar_t *text;
        bool readOnly;
    };
    /* In tab order. */
    const Control controls[] = {
        {IDC_INPUT, L"Edit", L"", false},
        {IDC_RESULT, L"Edit", L"", true},
        {IDC_NAME, L"Button", L"Name", false},
        {IDC_SID, L"Button", L"SID", false},
    };
    HWND dialog = app.Dialog();
    // With NULL for the control, GetNextDlgTabItem gives the dialog's first tab stop.
    ExpectSameWindow(app.Control(controls[0].id), GetNextDlgTabItem(dialog, NULL, FALSE), "the first tab stop");
    for (size_t i = 0; i < ARRAYSIZE(controls); ++i) {
        const Control &control = controls[i];
        std::string name = "control " + std::to_string(control.id);
        HWND window = app.Control(control.id);
        // Window class names ignore case, so the comparison does too.
        Expect(_wcsicmp(control.className, ClassName(window).c_str()) == 0,
               name + " is of class " + Shown(ClassName(window)) + ", not " + Shown(control.className));
        ExpectEqual(control.text, WindowText(window), name + "'s text");
        LONG style = GetWindowLongW(window, GWL_STYLE);
        Expect((style & WS_VISIBLE) != 0 && IsWindowEnabled(window), name + " is hidden or disabled");
        Expect((style & WS_TABSTOP) != 0, name + " is no tab stop");
        // The low style bits mean different things for each class, so ES_READONLY is read only
        // from an Edit. A button must be a plain BS_PUSHBUTTON; a default button fails.
        if (control.className == std::wstring(L"Edit"))
            Expect(((style & ES_READONLY) != 0) == control.readOnly,
                   name + (control.readOnly ? " can be typed into" : " is read-only"));
        else
            ExpectEqual(BS_PUSHBUTTON, style & BS_TYPEMASK, name + "'s button type");
        // The order is a ring: for the last control, i = 3, (3 + 1) % 4 is 0, the input field. A
        // further tab stop anywhere would break one of these links.
        HWND next = app.Control(controls[(i + 1) % ARRAYSIZE(controls)].id);
        ExpectSameWindow(next, GetNextDlgTabItem(dialog, window, FALSE), "the tab stop after " + name);
    }
}

// Nothing is typed or clicked before the checks, so they see the dialog's initial state.
void StartsCentredAndEmpty(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectFrame(app.Dialog());
    ExpectCentred(app.Dialog());
    ExpectControls(app);
    ExpectSameWindow(app.Control(IDC_INPUT), app.Focus(), "the window with the focus");
    // A modal box opened at the start would leave its owner dialog disabled.
    Expect(IsWindowEnabled(app.Dialog()) != FALSE, "the dialog is disabled");
}

}

std::vector<Case> OpeningCases()
{
    return {{"layout", StartsCentredAndEmpty}};
}
