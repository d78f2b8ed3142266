/* The dialog manager and window services (user32): the lookup dialog built
 * from its template, its controls and their texts, the scripted modal loop,
 * and the message box. */
#include <algorithm>
#include <cwchar>
#include <iterator>

#include "state.h"

namespace sim::detail {

namespace {

// Plays the dialog manager for one lookup dialog: its windows live in state().windows, and the
// handles are addresses in a parallel array that serve only as identities. DialogBoxParamW
// rebuilds the windows, sends WM_INITDIALOG and performs the scripted steps until EndDialog marks
// the run as ended. Messages reach the program's procedure through Deliver, which also records
// them together with the texts they left behind. Window calls made by the procedure can re-enter
// Deliver, since a changed edit field notifies its parent. A test therefore sets its script before
// it opens the dialog.
HINSTANCE__ programModule;

/* The template's windows, with their initial texts: the dialog, then its
 * controls. */
struct TemplateWindow {
    int id;
    bool edit;
    bool readOnly;
    const wchar_t *text;
};
// The order matters: entry 0 must be the dialog, because Dialog and Deliver take windows[0] for
// it, and an entry's position also selects its handle.
constexpr TemplateWindow kTemplateWindows[] = {
    {0, false, false, L"Varnel Tool"}, {IDC_INPUT, true, false, L""},   {IDC_RESULT, true, true, L""},
    {IDC_NAME, false, false, L"Name"}, {IDC_SID, false, false, L"SID"},
};

/* One handle per window of the template. */
HWND__ windowHandles[std::size(kTemplateWindows)];

INT_PTR Deliver(UINT message, WPARAM wParam, LPARAM lParam)
{
    State &s = state();
    // The entry is added before the procedure runs, so the list is in order of sending. If a click
    // writes the result field, the click gets entry n and the EN_CHANGE it causes gets n + 1,
    // although the latter finishes first.
    std::size_t index = s.deliveries.size();
    s.deliveries.push_back({message, wParam, lParam, 0, L"", L""});
    INT_PTR returned = s.procedure(HandleOf(s.windows[0]), message, wParam, lParam);
    // The entry is looked up by index only now, since nested deliveries may have grown the vector
    // and moved its elements. A reference taken before the call could dangle.
    Delivery &delivery = s.deliveries[index];
    delivery.returned = returned;
    delivery.input = sim::Text(IDC_INPUT);
    delivery.result = sim::Text(IDC_RESULT);
    /* The dialog manager's own handling of a close request that the
     * procedure left alone. */
    if (message == WM_CLOSE && returned == FALSE && !s.lastDialog.ended)
        Deliver(WM_COMMAND, sim::CommandWParam(IDCANCEL, BN_CLICKED), 0);
    return returned;
}

/* What an edit field sends its parent when its text changes. */
void NotifyChange(const Window &window)
{
    // Outside a running dialog there may be no procedure to call, as when a test calls a
    // translation function directly with Dialog(). Texts then change silently.
    if (state().dialogRunning && window.edit)
        Deliver(WM_COMMAND, sim::CommandWParam(window.id, EN_CHANGE), (LPARAM)HandleOf(window));
}

// Id 0 marks the dialog itself and is never returned as a control. The pointer goes into
// state().windows and is good only until ResetDialog rebuilds them.
Window *ControlWindow(int id)
{
    for (Window &window : state().windows) {
        if (window.id == id && id != 0)
            return &window;
    }
    return NULL;
}

void Perform(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Type: {
        Window *window = ControlWindow(step.id);
        // Typing replaces the whole text, and only where a user could type: a step aimed at the
        // read-only result field, a button or an unknown id does nothing.
        if (window != NULL && window->edit && !window->readOnly) {
            window->text = step.text;
            NotifyChange(*window);
        }
        break;
    }
    case Step::Kind::Click:
        Deliver(WM_COMMAND, sim::CommandWParam(step.id, BN_CLICKED), (LPARAM)sim::Control(step.id));
        break;
    case Step::Kind::Message:
        Deliver(step.message, step.wParam, step.lParam);
        break;
    }
}

}  // namespace

// Texts set earlier are lost here, and so are pointers to windows. Handles stay valid, because
// they refer to the separate array and the positions do not change.
void ResetDialog()
{
    std::vector<Window> &windows = state().windows;
    windows.clear();
    for (const TemplateWindow &window : kTemplateWindows)
        windows.push_back({window.id, window.edit, window.readOnly, window.text});
}

// Compares addresses and never reads through the handle, so NULL or a foreign handle simply gives
// NULL.
Window *WindowFor(HWND handle)
{
    std::vector<Window> &windows = state().windows;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (handle == &windowHandles[i])
            return &windows[i];
    }
    return NULL;
}

HWND HandleOf(const Window &window)
{
    // The position is found by pointer subtraction, so window must be the element in
    // state().windows itself and not a copy. The result field, at position 2, gets
    // &windowHandles[2].
    return &windowHandles[&window - state().windows.data()];
}

}  // namespace sim::detail

using namespace sim::detail;

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam)
{
    CallRecord call(sim::Op::DialogBoxParamW);
    call->window = owner;
    State &s = state();
    // Cleared before the checks, so that after a refused call LastDialog does not show an earlier
    // run.
    s.lastDialog = sim::DialogRun();

    std::optional<DWORD> error;
    /* NULL names the process's own module, which holds the template. */
    if (instance != NULL && instance != sim::Instance())
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
    /* The only template is the integer resource 100; a string name would be
     * looked up by name and not found. */
    else if ((ULONG_PTR)templateName != (ULONG_PTR)IDD_LOOKUP)
        error = ERROR_RESOURCE_NAME_NOT_FOUND;
    else if (owner != NULL && WindowFor(owner) == NULL)
        error = ERROR_INVALID_WINDOW_HANDLE;
    else if (dialogProc == NULL)
        error = ERROR_INVALID_PARAMETER;
    else if (s.dialogRunning) {
        AddViolation("DialogBoxParamW while the lookup dialog is already open");
        error = ERROR_INVALID_PARAMETER;
    }
    if (error) {
        call.Fail(*error);
        return -1;
    }
    if (call.FailAsInjected())
        return -1;

    // The windows are rebuilt before the first message, and dialogRunning is set before it too, so
    // edit fields that the procedure fills during WM_INITDIALOG already send EN_CHANGE.
    ResetDialog();
    s.procedure = dialogProc;
    s.lastDialog.created = true;
    s.dialogRunning = true;
    /* wParam is the first tab stop, which gets the focus if the answer is TRUE. */
    Deliver(WM_INITDIALOG, (WPARAM)sim::Control(IDC_INPUT), initParam);
    // The end is tested before each step, so steps after the closing one are not performed, and
    // none are if WM_INITDIALOG already ended the dialog.
    for (std::size_t i = 0; i < s.script.size() && !s.lastDialog.ended; ++i)
        Perform(s.script[i]);
    s.dialogRunning = false;

    if (!s.lastDialog.ended) {
        AddViolation("the script ran out with the dialog still open");
        return 0;
    }
    return s.lastDialog.result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    CallRecord call(sim::Op::EndDialog);
    call->window = dialog;
    call->code = (DWORD)result;
    if (dialog != sim::Dialog()) {
        call.Fail(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (call.FailAsInjected())
        return FALSE;
    // Only leaves a mark: the procedure runs on to its return, and the loop in DialogBoxParamW
    // stops afterwards. An injected failure returns before this, so the dialog stays open and the
    // script goes on.
    state().lastDialog.ended = true;
    state().lastDialog.result = result;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id)
{
    CallRecord call(sim::Op::GetDlgItem);
    call->window = dialog;
    call->controlId = id;
    if (dialog != sim::Dialog()) {
        call.Fail(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    // A missing control is reported before any planned failure, so an injected code appears only
    // for an id that exists.
    HWND control = sim::Control(id);
    if (control == NULL) {
        call.Fail(ERROR_CONTROL_ID_NOT_FOUND);
        return NULL;
    }
    if (call.FailAsInjected())
        return NULL;
    return control;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int capacity)
{
    CallRecord call(sim::Op::GetWindowTextW);
    call->window = window;
    call->textCharacters = (DWORD)capacity;
    // Refusing a capacity below 1 also protects what follows: text[0] must exist, and capacity - 1
    // must not wrap to a huge size.
    if (text == NULL || capacity <= 0) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    /* The whole capacity given is written over first, so that a capacity
     * larger than the real buffer shows up under AddressSanitizer. */
    std::fill(text, text + capacity, L'\xFFFF');
    // Leaves an empty string on the failing paths below, so a caller that ignores the returned 0
    // does not read the fill pattern.
    text[0] = L'\0';
    Window *source = WindowFor(window);
    if (source == NULL) {
        call.Fail(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (call.FailAsInjected())
        return 0;

    // One place is kept for the terminator: with capacity 4, "abcdef" gives "abc" and returns 3.
    // An empty field returns 0 just as a failure does; the call record tells them apart.
    std::size_t count = std::min(source->text.size(), (std::size_t)capacity - 1);
    std::copy(source->text.begin(), source->text.begin() + count, text);
    text[count] = L'\0';
    // Built from the count and not from the pointer alone, so that zeros inside the text stay in
    // the record.
    call->text = std::wstring(text, count);
    return (int)count;
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text)
{
    CallRecord call(sim::Op::SetWindowTextW);
    call->window = window;
    if (text != NULL)
        call->text = text;
    Window *target = WindowFor(window);
    if (target == NULL) {
        call.Fail(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (call.FailAsInjected())
        return FALSE;
    // Read-only stops the user's typing but not the program, so the result field can be written
    // here. The text is stored before the notification, so a procedure that reads the field in
    // response sees the new one.
    target->text = text != NULL ? text : L"";
    NotifyChange(*target);
    return TRUE;
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    CallRecord call(sim::Op::MessageBoxW);
    call->window = owner;
    if (text != NULL)
        call->text = text;
    Window *ownerWindow = owner != NULL ? WindowFor(owner) : NULL;
    if (owner != NULL && ownerWindow == NULL) {
        call.Fail(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (call.FailAsInjected())
        return 0;
    // The owner is disabled just while the box is recorded, which is how Box shows whether the
    // dialog was blocked. With a NULL owner, or a control as owner, windows[0] stays enabled and
    // the record says so.
    if (ownerWindow != NULL)
        ownerWindow->enabled = false;
    // Reached only when the box was shown, so Boxes can be shorter than the list of MessageBoxW
    // calls. The count of live blocks is taken at this moment, before the program can release
    // more.
    state().boxes.push_back({call->text.value_or(L""), caption != NULL ? caption : L"", type,
                             state().windows[0].enabled, state().liveBlocks});
    if (ownerWindow != NULL)
        ownerWindow->enabled = true;
    return IDOK;
}

namespace sim {

HINSTANCE Instance()
{
    return &programModule;
}

HWND Dialog()
{
    return HandleOf(state().windows[0]);
}

HWND Control(int id)
{
    Window *window = ControlWindow(id);
    return window != NULL ? HandleOf(*window) : NULL;
}

// Writes directly, without a call record or EN_CHANGE and regardless of read-only. An unknown id
// is ignored.
void SetText(int id, const std::wstring &text)
{
    Window *window = ControlWindow(id);
    if (window != NULL)
        window->text = text;
}

std::wstring Text(int id)
{
    Window *window = ControlWindow(id);
    return window != NULL ? window->text : L"";
}

Step Type(int id, const std::wstring &text)
{
    Step step;
    step.kind = Step::Kind::Type;
    step.id = id;
    step.text = text;
    return step;
}

Step Click(int id)
{
    Step step;
    step.kind = Step::Kind::Click;
    step.id = id;
    return step;
}

Step PressEscape()
{
    return Send(WM_COMMAND, CommandWParam(IDCANCEL, BN_CLICKED), 0);
}

Step PressEnter()
{
    return Send(WM_COMMAND, CommandWParam(IDOK, BN_CLICKED), 0);
}

// If the procedure answers FALSE and has not ended the dialog, Deliver follows this with an
// IDCANCEL command, so one step can produce two deliveries.
Step CloseWindow()
{
    return Send(WM_CLOSE, 0, 0);
}

Step Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    Step step;
    step.kind = Step::Kind::Message;
    step.message = message;
    step.wParam = wParam;
    step.lParam = lParam;
    return step;
}

// Replaces the earlier script. Running a dialog does not use the steps up, so opening it again
// plays them from the start.
void Script(std::vector<Step> steps)
{
    state().script = std::move(steps);
}

WPARAM CommandWParam(int id, WORD notifyCode)
{
    // The notification goes in the high word and the id in the low one: id 5 with EN_CHANGE
    // (0x0300) gives 0x03000005. The cast to WORD keeps a negative id from spilling into the high
    // word.
    return ((WPARAM)notifyCode << 16) | (WORD)id;
}

const DialogRun &LastDialog()
{
    return state().lastDialog;
}

const std::vector<Delivery> &Deliveries()
{
    return state().deliveries;
}

const std::vector<Box> &Boxes()
{
    return state().boxes;
}

}  // namespace sim
