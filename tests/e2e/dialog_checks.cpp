/* The outcome checks and the error box's inspection. */
#include "dialog_checks.h"

#include "check.h"
#include "resource.h"
#include "screen_pixels.h"
#include "user_input.h"

namespace {

// Judges the dialog by what its windows show: texts, owners, enabled states, focus and pixels. A
// lookup check types the input, notes the result field, clicks and flushes, then compares both
// fields with the expected answer. For an expected failure it first finds the one error box, sorts
// its child windows into a BoxParts, inspects them and dismisses the box, because the fields and
// the enabled dialog are checked only once it has gone.
struct BoxParts {
    HWND text = NULL;
    HWND icon = NULL;
    std::vector<HWND> buttons;
};

// Called once for each child of the box. Buttons accumulate, so that a surplus one can be counted,
// while a later visible static of the same kind replaces the earlier one.
BOOL CALLBACK CollectPart(HWND child, LPARAM lParam)
{
    auto *parts = reinterpret_cast<BoxParts *>(lParam);
    // A hidden child must not stand in for the text or the icon. TRUE keeps the enumeration going.
    if (!IsWindowVisible(child))
        return TRUE;
    std::wstring className = ClassName(child);
    // SS_ICON is the value 3 in the style's type bits, not a flag: a plain bit test would also
    // match SS_CENTER (1) and SS_RIGHT (2), so the whole type field is compared.
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (_wcsicmp(className.c_str(), L"Button") == 0)
        parts->buttons.push_back(child);
    else if (_wcsicmp(className.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
        parts->icon = child;
    else if (_wcsicmp(className.c_str(), L"Static") == 0)
        parts->text = child;
    return TRUE;
}

/* The icon control's pixels against the system's error icon, and against
 * the other message box icons, which must look less like it. */
void ExpectErrorIcon(HWND icon)
{
    Pixels shown = CaptureWindow(icon);
    // Reading the pixel at (0, 0) below needs at least one pixel.
    Require(shown.width > 0 && shown.height > 0, "the error box's icon has no size");
    /* The icons' corners are transparent: the top left pixel is the background. */
    COLORREF background = shown.At(0, 0);
    struct Candidate {
        LPCWSTR id;
        const char *name;
    };
    // The error icon has to stay first: likeness[0] is the score that the others are held against.
    const Candidate candidates[] = {
        {IDI_ERROR, "error"}, {IDI_WARNING, "warning"}, {IDI_INFORMATION, "information"}, {IDI_QUESTION, "question"}};
    double likeness[ARRAYSIZE(candidates)];
    for (size_t i = 0; i < ARRAYSIZE(candidates); ++i)
        likeness[i] =
            Likeness(shown, DrawnIcon(LoadIconW(NULL, candidates[i].id), shown.width, shown.height, background));
    // The cast drops the fraction, so a likeness of 0.948 fails and is reported as 94%.
    Expect(likeness[0] > 0.95, "the error box's icon matches the system's error icon in " +
                                   std::to_string(static_cast<int>(likeness[0] * 100)) + "% of its pixels");
    // A tie fails too, since the comparison is strict.
    for (size_t i = 1; i < ARRAYSIZE(candidates); ++i)
        Expect(likeness[i] < likeness[0], std::string("the error box's icon looks as much like the ") +
                                              candidates[i].name + " icon as like the error icon");
}

void Dismiss(VarnelApp &app, HWND okButton, Dismissal dismissal)
{
    switch (dismissal) {
    case Dismissal::ClickOk:
        // Posted rather than sent, so the driver does not wait inside the call while the click is
        // handled; the Flush below does the waiting for all three ways.
        Require(PostMessageW(okButton, BM_CLICK, 0, 0) != FALSE, "cannot post BM_CLICK to the OK button");
        break;
    case Dismissal::EnterKey:
        // The key presses name no window, so they dismiss the box only if it has the keyboard
        // focus.
        PressKey(VK_RETURN);
        break;
    case Dismissal::SpaceKey:
        PressKey(VK_SPACE);
        break;
    }
    app.Flush();
}

void ExpectErrorBoxAt(CheckSite caller, VarnelApp &app, const std::wstring &text, Dismissal dismissal)
{
    CallerSite site(caller);
    std::vector<HWND> boxes = app.AwaitErrorBoxes();
    Require(boxes.size() == 1, "expected exactly one error box, found " + std::to_string(boxes.size()));
    HWND box = boxes[0];
    Expect(GetWindow(box, GW_OWNER) == app.Dialog(), "the error box is not owned by the dialog");
    ExpectEqual(L"#32770", ClassName(box), "the error box's class");
    Expect(IsWindowVisible(box) != FALSE, "the error box is not visible");
    // A modal box disables its owner, which can be seen only before Dismiss.
    Expect(IsWindowEnabled(app.Dialog()) == FALSE, "the dialog is enabled while the error box is up");

    BoxParts parts;
    // The enumeration has finished when this returns, so a local BoxParts is enough.
    EnumChildWindows(box, CollectPart, reinterpret_cast<LPARAM>(&parts));
    Require(parts.text != NULL, "the error box has no text");
    ExpectEqual(text, WindowText(parts.text), "the error box's text");
    Require(parts.buttons.size() == 1,
            "expected one button in the error box, found " + std::to_string(parts.buttons.size()));
    ExpectEqual(IDOK, GetDlgCtrlID(parts.buttons[0]), "the error box's button id");
    Require(parts.icon != NULL, "the error box has no icon");
    // The capture needs the icon's window, which goes away with the box.
    ExpectErrorIcon(parts.icon);

    Dismiss(app, parts.buttons[0], dismissal);
    Expect(!IsWindow(box), "the error box is still there after it was dismissed");
    // Catches a second box that opens once the first has closed.
    ExpectEqual(0, static_cast<long long>(app.ErrorBoxes().size()), "error boxes after the first was dismissed");
    Expect(IsWindowEnabled(app.Dialog()) != FALSE, "the dialog is still disabled after the error box");
}
#define ExpectErrorBox(...) ExpectErrorBoxAt(CHECK_SITE, __VA_ARGS__)

}

std::string ButtonName(int button)
{
    return button == IDC_SID ? "SID" : "Name";
}

void ExpectShownAt(CheckSite caller, VarnelApp &app, const Answer &answer, const std::wstring &inputBefore,
                   const std::wstring &resultBefore, Dismissal dismissal)
{
    CallerSite site(caller);
    if (answer.succeeded) {
        ExpectEqual(0, static_cast<long long>(app.ErrorBoxes().size()), "error boxes after a lookup that succeeds");
        ExpectEqual(answer.text, app.Text(IDC_RESULT), "the result field");
    } else {
        // This also dismisses the box, so the fields below are read afterwards.
        ExpectErrorBox(app, answer.text, dismissal);
        ExpectEqual(resultBefore, app.Text(IDC_RESULT), "the result field after a failed lookup");
    }
    ExpectEqual(inputBefore, app.Text(IDC_INPUT), "the input field after the lookup");
}

void ExpectLookupAt(CheckSite caller, VarnelApp &app, int button, const std::wstring &input, const Answer &answer,
                    Dismissal dismissal)
{
    CallerSite site(caller);
    app.SetText(IDC_INPUT, input);
    // Has to be read before the click, or a failed lookup that changed the field would go
    // unnoticed.
    std::wstring resultBefore = app.Text(IDC_RESULT);
    app.Click(button);
    app.Flush();
    ExpectShown(app, answer, input, resultBefore, dismissal);
}

void ExpectNothingHappenedAt(CheckSite caller, VarnelApp &app, const std::wstring &resultBefore,
                             const std::string &after)
{
    CallerSite site(caller);
    ExpectEqual(0, static_cast<long long>(app.ErrorBoxes().size()), "error boxes after " + after);
    ExpectEqual(resultBefore, app.Text(IDC_RESULT), "the result field after " + after);
    Expect(IsWindowEnabled(app.Dialog()) != FALSE, "the dialog is disabled after " + after);
}

void ExpectFocusAt(CheckSite caller, const VarnelApp &app, int id, const std::string &when)
{
    CallerSite site(caller);
    HWND focus = app.Focus();
    Require(focus == app.Control(id),
            "the focus " + when + ": expected on control " + std::to_string(id) + ", got " + WindowName(focus));
}

void TabToAt(CheckSite caller, const VarnelApp &app, int id)
{
    CallerSite site(caller);
    // Presses nothing if the control already has the focus, and gives up after four Tabs, leaving
    // the check below to fail. Flushing after each press lets the focus move before it is read
    // again.
    for (int presses = 0; presses < 4 && app.Focus() != app.Control(id); ++presses) {
        PressKey(VK_TAB);
        app.Flush();
    }
    ExpectFocus(app, id, "after tabbing to it");
}
