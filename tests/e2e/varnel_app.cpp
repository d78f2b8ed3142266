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

/* The name of a process's exe, or its id where it cannot be read. */
std::string ProcessName(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    WCHAR path[MAX_PATH];
    DWORD length = ARRAYSIZE(path);
    BOOL named = process != NULL && QueryFullProcessImageNameW(process, 0, path, &length);
    if (process != NULL)
        CloseHandle(process);
    if (!named)
        return "process " + std::to_string(processId);
    std::wstring name(path, length);
    return Shown(name.substr(name.find_last_of(L"\\/") + 1)) + ", process " + std::to_string(processId);
}

/* The foreground window, named without a message to it, which a hung
 * window would not answer, and with its process. */
std::string ForegroundWindowName()
{
    HWND window = GetForegroundWindow();
    if (window == NULL)
        return "no window";
    WCHAR title[256];
    int length = GetWindowTextW(window, title, ARRAYSIZE(title));
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return "window " + Shown(std::wstring(title, length > 0 ? length : 0)) + " of class " + Shown(ClassName(window)) +
           " (" + ProcessName(processId) + ")";
}

/* Windows lets a process bring a window to the foreground only under its
 * documented conditions, among them that the process received the last
 * input event, and a hosted runner's desktop has another process's window
 * in front; Wine grants every request. So where the dialog does not come to
 * the foreground by itself, the driver first sends input of its own, a
 * press of the sentinel key, and asks; and where that is not enough, it
 * asks with the foreground window's thread sharing its input state, which
 * makes it the foreground thread's as far as the rule is concerned. The
 * driver's thread must have a message queue. */
bool BroughtToForeground(HWND dialog)
{
    auto inFront = [dialog] { return GetForegroundWindow() == dialog; };
    if (WaitUntil(inFront, 2000))
        return true;
    PressKey(sentinelKey);
    SetForegroundWindow(dialog);
    if (WaitUntil(inFront, 1500))
        return true;
    DWORD own = GetCurrentThreadId();
    DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
    bool shared = foreground != 0 && foreground != own && AttachThreadInput(own, foreground, TRUE);
    SetForegroundWindow(dialog);
    if (shared)
        AttachThreadInput(own, foreground, FALSE);
    return WaitUntil(inFront, 1500);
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
    /* A program that the case cannot drive is ended with the case, not left
     * on the desktop for the next one. */
    try {
        Open();
    } catch (...) {
        End();
        throw;
    }
}

void VarnelApp::Open()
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

    /* The driver's thread needs a message queue before it can share
     * another thread's input state. */
    MSG message;
    PeekMessageW(&message, NULL, 0, 0, PM_NOREMOVE);
    Require(BroughtToForeground(dialog_),
            "the dialog did not come to the foreground by itself, after input of the driver's own, or with the "
            "foreground thread's input shared; the foreground window is " +
                ForegroundWindowName());
    attached_ = AttachThreadInput(GetCurrentThreadId(), process_.dwThreadId, TRUE) != FALSE;
    Require(attached_, "cannot share the program's input state: error " + std::to_string(GetLastError()));
    Flush();
}

VarnelApp::~VarnelApp()
{
    End();
}

void VarnelApp::End()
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
