/* Every way of closing the dialog, from the keyboard, the mouse and the
 * system menu, with whatever the fields hold: the program ends with exit
 * code 0. */
#include <windows.h>

#include <string>

#include "cases.h"
#include "check.h"
#include "dialog_checks.h"
#include "resource.h"
#include "user_input.h"

namespace {

enum class Closing { Escape, AltF4, CloseBox, SystemMenuKeys, SystemMenuCommand };

/* The point in the caption where the system says the close box is: the
 * middle of the points for which the window answers HTCLOSE. */
POINT CloseBoxPoint(HWND dialog)
{
    RECT window;
    GetWindowRect(dialog, &window);
    // Sums of the points that answer HTCLOSE, and how many there are, from which the middle is
    // taken.
    long sumX = 0, sumY = 0, count = 0;
    // The search covers a strip at the top right: with a caption of 23 and a frame of 3 pixels it
    // is 23 + 6 + 2 = 31 pixels high, and four caption buttons wide.
    int captionBottom = window.top + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME) + 2;
    int searchLeft = window.right - 4 * GetSystemMetrics(SM_CXSIZE);
    for (int y = window.top; y < captionBottom; y += 2) {
        // The right edge of a window rectangle lies just outside it, so the search starts one
        // pixel further in. Steps of two pixels keep down the number of messages, each of which
        // crosses to the other process.
        for (int x = window.right - 1; x > searchLeft; x -= 2) {
            DWORD_PTR hit = 0;
            LRESULT answered =
                SendMessageTimeoutW(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit);
            // Read before the message is put together, as building the strings could change the
            // last error.
            DWORD error = GetLastError();
            Require(answered != 0, "the dialog did not answer WM_NCHITTEST at (" + std::to_string(x) + ", " +
                                       std::to_string(y) + "): error " + std::to_string(error));
            if (hit == HTCLOSE) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    Require(count > 0, "no point of the caption answers HTCLOSE");
    // Hits at x 100, 102 and 104 give 102. The middle keeps the click away from the button's
    // edges.
    return {sumX / count, sumY / count};
}

// Waits for the menu before choosing from it: a C sent too early would go to the dialog's focused
// control instead.
void OpenSystemMenuAndClose(VarnelApp &app)
{
    PressChord({VK_MENU, VK_SPACE});
    DWORD start = GetTickCount();
    bool open = false;
    while (!open && GetTickCount() - start < 5000) {
        // #32768 is the system's window class for menus; an open menu is a top-level window of its
        // own.
        for (HWND window : TopLevelWindows(app.ProcessId()))
            open = open || (ClassName(window) == L"#32768" && IsWindowVisible(window));
        Sleep(10);
    }
    Require(open, "Alt+Space opened no system menu");
    // The menu may show before the chord's key releases have been handled. Once Flush has seen
    // them taken, a second look tells whether the menu has outlasted them.
    app.Flush();
    open = false;
    for (HWND window : TopLevelWindows(app.ProcessId()))
        open = open || (ClassName(window) == L"#32768" && IsWindowVisible(window));
    Require(open, "the system menu closed before anything was chosen");
    /* C chooses Close in English, and in many other languages too; the
     * last item is not Close in every system (Wine adds "About Wine"). */
    PressKey('C');
}

// Returns as soon as the input is sent or posted; the caller waits for the program to end.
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
        // Posted, so that the driver does not wait inside a call to a window that is closing.
        Require(PostMessageW(app.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE, "cannot post WM_SYSCOMMAND");
        break;
    }
}

enum class Fields { Empty, InputOnly, Both, AfterErrorBox };

// One case: how to close, what the fields hold, which control has the focus, and the command line
// arguments to start with.
struct ClosingRow {
    const char *name;
    Closing closing;
    Fields fields;
    int focus;
    const wchar_t *arguments;
};

// Fills the fields first and moves the focus last, so that the closing keys meet the control that
// the row names, wherever the lookups left the focus.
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
        // The success puts a result in the field before the failing lookup raises its box.
        ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
        ExpectLookup(app, IDC_NAME, L"garbage", FailsWith(invalidSid));
        break;
    }
    TabTo(app, row.focus);
    Close(app, row.closing);
    ExpectEqual(0, app.WaitForExit(), "the exit code");
}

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
        {"arguments-ignored", Closing::Escape, Fields::Both, IDC_INPUT,
         L"/? --help -x \"a quoted argument\" C:\\file.txt"},
    };
    // Each case takes a copy of its row, because the array is gone by the time the cases run. The
    // pointers in the copy stay valid, as they point to string literals.
    std::vector<Case> cases;
    for (const ClosingRow &row : rows)
        cases.push_back({row.name, [row](const Context &context) { ClosesWithExitCodeZero(context, row); }});
    return cases;
}
