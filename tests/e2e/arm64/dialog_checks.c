/* The outcome checks and the error box's inspection. */
#include "dialog_checks.h"

#include "dialog_answers.h"
#include "resource.h"

const Failure noneMapped = {NONE_MAPPED_WINE_TEXT, NONE_MAPPED_WINDOWS_TEXT};
const Failure invalidSid = {INVALID_SID_WINE_TEXT, INVALID_SID_WINDOWS_TEXT};

Answer Shows(const wchar_t *result)
{
    Answer answer = {TRUE, result};
    return answer;
}

Answer FailsWith(const Failure *failure)
{
    /* The wording is chosen when the answer is made. The answer holds only a pointer to the text,
       which must outlive it. */
    Answer answer = {FALSE, UnderWine() ? failure->wineText : failure->windowsText};
    return answer;
}

/* The box's visible text and buttons. */
typedef struct {
    HWND text;
    HWND buttons[4];
    int buttonCount;
} BoxParts;

/* Called by EnumChildWindows for each child of the box. It returns TRUE for children that it skips
   as well, since FALSE would end the enumeration before the rest were seen. */
static BOOL CALLBACK CollectPart(HWND child, LPARAM parts)
{
    BoxParts *box = (BoxParts *)parts;
    wchar_t className[32];
    if (!IsWindowVisible(child) || GetClassNameW(child, className, COUNT_OF(className)) == 0)
        return TRUE;
    if (SameText(className, L"Button")) {
        /* Handles are kept only while there is room, but each button is counted: six buttons leave
           four handles and a count of 6, so the check for one button reports the true number. */
        if (box->buttonCount < COUNT_OF(box->buttons))
            box->buttons[box->buttonCount] = child;
        ++box->buttonCount;
    } else if (SameText(className, L"Static") && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
        /* The box's icon is a Static control too, which the style test above keeps from being
           taken for the text. */
        box->text = child;
    }
    return TRUE;
}

/* Only ClickOk uses the button's handle. The keys go to whatever has the focus, so they also show
   that the box took it. BM_CLICK is posted, so the driver does not wait inside the call while the
   button acts on it. */
static BOOL Dismiss(CaseRun *run, Site caller, Varnel *app, HWND okButton, Dismissal dismissal)
{
    BOOL sent = FALSE;
    switch (dismissal) {
    case ClickOk:
        sent = ExpectAt(run, caller, PostMessageW(okButton, BM_CLICK, 0, 0), "cannot post BM_CLICK to the OK button");
        break;
    case EnterKey:
        sent = PressKey(run, VK_RETURN);
        break;
    case SpaceKey:
        sent = PressKey(run, VK_SPACE);
        break;
    }
    return sent && Flush(run, app);
}

/* Looks at the box while it is up, then dismisses it and looks at what is left. It returns early
   only where a later step would have nothing to work on; the other checks count their failure and
   go on. An early return before Dismiss leaves any open box up. */
static BOOL ExpectErrorBox(CaseRun *run, Site caller, Varnel *app, const wchar_t *text, Dismissal dismissal)
{
    HWND boxes[4];
    int count = AwaitErrorBoxes(app, boxes, COUNT_OF(boxes));
    if (!ExpectNumberAt(run, caller, 1, (unsigned long)count, "error boxes after a lookup that fails"))
        return FALSE;
    HWND box = boxes[0];
    ExpectAt(run, caller, GetWindow(box, GW_OWNER) == app->dialog, "the error box is not owned by the dialog");
    wchar_t className[32];
    GetClassNameW(box, className, COUNT_OF(className));
    /* #32770 is the window class of the system's dialog boxes, which message boxes share. */
    ExpectTextAt(run, caller, L"#32770", className, "the error box's class");
    ExpectAt(run, caller, IsWindowEnabled(app->dialog) == FALSE, "the dialog is enabled while the error box is up");

    BoxParts parts = {NULL, {NULL}, 0};
    EnumChildWindows(box, CollectPart, (LPARAM)&parts);
    if (!ExpectAt(run, caller, parts.text != NULL, "the error box has no text"))
        return FALSE;
    wchar_t shown[TEXT_CAPACITY];
    if (!ReadText(run, parts.text, shown, COUNT_OF(shown)))
        return FALSE;
    ExpectTextAt(run, caller, text, shown, "the error box's text");
    if (!ExpectNumberAt(run, caller, 1, (unsigned long)parts.buttonCount, "buttons in the error box"))
        return FALSE;
    ExpectNumberAt(run, caller, IDOK, (unsigned long)GetDlgCtrlID(parts.buttons[0]), "the error box's button id");

    /* There is exactly one button by now, so the first handle is set. */
    if (!Dismiss(run, caller, app, parts.buttons[0], dismissal))
        return FALSE;
    ExpectAt(run, caller, !IsWindow(box), "the error box is still there after it was dismissed");
    return ExpectAt(run, caller, IsWindowEnabled(app->dialog) != FALSE,
                    "the dialog is still disabled after the error box");
}

/* FALSE means that a step could not be done or that a check which decides the return value failed.
   A wrong text in the result field is only counted in the run, so a caller that chains lookups
   still goes on to the next. */
BOOL ExpectLookupAt(CaseRun *run, Site caller, Varnel *app, int button, const wchar_t *input, Answer answer,
                    Dismissal dismissal)
{
    wchar_t before[TEXT_CAPACITY];
    wchar_t after[TEXT_CAPACITY];
    HWND result = Control(app, IDC_RESULT);
    /* The result field is read before the click, because a failed lookup is held to that text
       afterwards. */
    if (!WriteText(run, Control(app, IDC_INPUT), input) || !ReadText(run, result, before, COUNT_OF(before)) ||
        !Click(run, app, button) || !Flush(run, app))
        return FALSE;
    if (answer.succeeded) {
        HWND box;
        ExpectNumberAt(run, caller, 0, (unsigned long)ErrorBoxes(app, &box, 1),
                       "error boxes after a lookup that succeeds");
        if (!ReadText(run, result, after, COUNT_OF(after)))
            return FALSE;
        ExpectTextAt(run, caller, answer.text, after, "the result field");
    } else {
        if (!ExpectErrorBox(run, caller, app, answer.text, dismissal) || !ReadText(run, result, after, COUNT_OF(after)))
            return FALSE;
        ExpectTextAt(run, caller, before, after, "the result field after a failed lookup");
    }
    /* The input is compared as far as the text that is read back holds. */
    if (!ReadText(run, Control(app, IDC_INPUT), after, COUNT_OF(after)))
        return FALSE;
    /* Counts the characters that agree. For SYSTEM it stops at 6, where both texts must end; a
       field holding SYSTEM1 has a 1 there and fails. If the count reaches the buffer's last place,
       all that could be read back agreed, and the rest of a longer input is not compared. */
    int same = 0;
    while (same < COUNT_OF(after) - 1 && input[same] != L'\0' && input[same] == after[same])
        ++same;
    return ExpectAt(run, caller, same == COUNT_OF(after) - 1 || input[same] == after[same],
                    "the input field changed in the lookup");
}

BOOL ExpectNothingHappenedAt(CaseRun *run, Site caller, Varnel *app, const wchar_t *result)
{
    HWND box;
    wchar_t shown[TEXT_CAPACITY];
    ExpectNumberAt(run, caller, 0, (unsigned long)ErrorBoxes(app, &box, 1), "error boxes");
    if (!ReadText(run, Control(app, IDC_RESULT), shown, COUNT_OF(shown)))
        return FALSE;
    ExpectTextAt(run, caller, result, shown, "the result field");
    return ExpectAt(run, caller, IsWindowEnabled(app->dialog) != FALSE, "the dialog is disabled");
}

/* The dialog has four tab stops, so four presses reach each of them from anywhere. From the input
   field IDC_SID takes three, and a control that already has the focus takes none. */
BOOL TabToAt(CaseRun *run, Site caller, Varnel *app, int id)
{
    for (int presses = 0; presses < 4 && Focus(app) != Control(app, id); ++presses) {
        if (!PressKey(run, VK_TAB) || !Flush(run, app))
            return FALSE;
    }
    return ExpectAt(run, caller, Focus(app) == Control(app, id), "the focus is not on the control tabbed to");
}
