/* Starting, reading and driving one varnel.exe, with every wait bounded. */
#include "varnel_app.h"

#include "check.h"
#include "user_input.h"

namespace {

/* A key that the program and its dialog leave alone, pressed only to see
 * when the program has taken every event before it from the queue. */
const WORD sentinelKey = VK_F24;

const DWORD startTimeout = 20000;
const DWORD answerTimeout = 10000;

template <typename Condition> bool WaitUntil(Condition done, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(1);
    }
    return true;
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, answerTimeout, &answer))
        FailCase("window " + std::to_string(reinterpret_cast<UINT_PTR>(window)) + " did not answer message " +
                 std::to_string(message) + " within " + std::to_string(answerTimeout) + " ms");
    return static_cast<LRESULT>(answer);
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam)
{
    auto *found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>> *>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == found->first)
        found->second.push_back(window);
    return TRUE;
}

/* The key's state as the program's thread last took it from the queue,
 * which the driver's thread shares. */
bool KeyDown(WORD key)
{
    return (GetKeyState(key) & 0x8000) != 0;
}

}

std::wstring WindowText(HWND window)
{
    LRESULT length = Ask(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(copied));
    return text;
}

std::wstring ClassName(HWND window)
{
    WCHAR name[256];
    int length = GetClassNameW(window, name, ARRAYSIZE(name));
    return std::wstring(name, length > 0 ? length : 0);
}

std::string WindowName(HWND window)
{
    if (window == NULL)
        return "no window";
    if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)
        return "control " + std::to_string(GetDlgCtrlID(window));
    return "window " + Shown(WindowText(window)) + " of class " + Shown(ClassName(window));
}

void ExpectSameWindow(HWND expected, HWND actual, const std::string &what)
{
    if (expected != actual)
        Expect(false, what + ": expected " + WindowName(expected) + ", got " + WindowName(actual));
}

std::vector<HWND> TopLevelWindows(DWORD processId)
{
    std::pair<DWORD, std::vector<HWND>> found(processId, {});
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found.second;
}

VarnelApp::VarnelApp(const std::wstring &exe, const ChildOptions &options) : process_(StartChild(exe, options))
{
    WaitUntil(
        [this] {
            if (WaitForSingleObject(process_.hProcess, 0) != WAIT_TIMEOUT)
                return true;
            for (HWND window : TopLevelWindows(process_.dwProcessId)) {
                if (WindowText(window) == L"Varnel Tool" && ClassName(window) == L"#32770" && IsWindowVisible(window))
                    dialog_ = window;
            }
            return dialog_ != NULL;
        },
        startTimeout);
    if (dialog_ == NULL) {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.hProcess, &code);
        FailCase("no visible dialog \"Varnel Tool\" of class #32770 within " + std::to_string(startTimeout) + " ms" +
                 (code == STILL_ACTIVE ? std::string() : ", the process ended with " + std::to_string(code)));
    }

    if (!WaitUntil([this] { return GetForegroundWindow() == dialog_; }, 2000)) {
        SetForegroundWindow(dialog_);
        Require(WaitUntil([this] { return GetForegroundWindow() == dialog_; }, 3000),
                "the dialog did not come to the foreground");
    }

    /* The driver's thread needs a message queue before it can share the
     * program's input state. */
    MSG message;
    PeekMessageW(&message, NULL, 0, 0, PM_NOREMOVE);
    attached_ = AttachThreadInput(GetCurrentThreadId(), process_.dwThreadId, TRUE) != FALSE;
    Require(attached_, "cannot share the program's input state: error " + std::to_string(GetLastError()));
    Flush();
}

VarnelApp::~VarnelApp()
{
    if (attached_ && !ended_)
        AttachThreadInput(GetCurrentThreadId(), process_.dwThreadId, FALSE);
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hProcess);
}

HWND VarnelApp::Control(int id) const
{
    HWND control = GetDlgItem(dialog_, id);
    Require(control != NULL, "the dialog has no control " + std::to_string(id));
    return control;
}

HWND VarnelApp::Focus() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    Require(GetGUIThreadInfo(process_.dwThreadId, &info) != FALSE, "GetGUIThreadInfo failed");
    return info.hwndFocus;
}

void VarnelApp::Flush() const
{
    /* Wine's X11 driver sets the key state back to what the X server says is
     * pressed whenever the display's focus moves, which can undo the
     * sentinel's press before the driver sees it: the press is sent again
     * until it is seen, and a press behind one still queued does no harm.
     * Any press that is seen came after every earlier event. */
    DWORD start = GetTickCount();
    for (bool release : {true, false, true}) {
        bool taken = false;
        while (!taken && GetTickCount() - start < answerTimeout) {
            Require(WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT, "the program has ended");
            if (KeyDown(sentinelKey) == release)
                SendKeyEvent(sentinelKey, release);
            taken = WaitUntil([release] { return KeyDown(sentinelKey) != release; }, 50);
        }
        Require(taken, "the program did not take its input within " + std::to_string(answerTimeout) + " ms");
    }
}

std::wstring VarnelApp::Text(int id) const
{
    return WindowText(Control(id));
}

void VarnelApp::SetText(int id, const std::wstring &text) const
{
    Require(Ask(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != FALSE,
            "WM_SETTEXT to control " + std::to_string(id) + " failed");
}

void VarnelApp::Click(int id) const
{
    Require(PostMessageW(Control(id), BM_CLICK, 0, 0) != FALSE, "cannot post BM_CLICK");
}

std::vector<HWND> VarnelApp::ErrorBoxes() const
{
    std::vector<HWND> boxes;
    for (HWND window : TopLevelWindows(process_.dwProcessId)) {
        if (window != dialog_ && WindowText(window) == L"Error")
            boxes.push_back(window);
    }
    return boxes;
}

std::vector<HWND> VarnelApp::AwaitErrorBoxes() const
{
    std::vector<HWND> boxes;
    WaitUntil(
        [this, &boxes] {
            boxes = ErrorBoxes();
            return !boxes.empty();
        },
        answerTimeout);
    return boxes;
}

DWORD VarnelApp::WaitForExit(DWORD milliseconds)
{
    if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0)
        FailCase("the program did not end within " + std::to_string(milliseconds) + " ms");
    ended_ = true;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}
