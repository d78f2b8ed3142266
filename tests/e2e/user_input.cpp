/* SendInput, wrapped so that a refused event fails the case. */
#include "user_input.h"

#include <vector>

#include "check.h"

namespace {

// Builds keyboard and mouse events and hands each batch to SendInput in a single call, so that no
// other input can fall between the events of a chord, a text or a click. The public functions fill
// a vector in the order the events must arrive, and Send fails the case unless the system took all
// of them. Nothing here waits for a window to handle the input.
INPUT KeyEvent(WORD key, WORD unit, DWORD flags)
{
    INPUT event = {};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = key;
    event.ki.wScan = unit;
    event.ki.dwFlags = flags;
    return event;
}

void Send(std::vector<INPUT> &events)
{
    UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    Require(sent == events.size(), "SendInput took " + std::to_string(sent) + " of " + std::to_string(events.size()) +
                                       " events (error " + std::to_string(GetLastError()) + ")");
}

}

void PressKey(WORD key)
{
    PressChord({key});
}

void SendKeyEvent(WORD key, bool release)
{
    std::vector<INPUT> events = {KeyEvent(key, 0, release ? KEYEVENTF_KEYUP : 0)};
    Send(events);
}

void PressChord(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> events;
    for (WORD key : keys)
        events.push_back(KeyEvent(key, 0, 0));
    // The iterator starts one past the last key, hence the decrement before use: {Alt, F4} gives
    // Alt down, F4 down, F4 up, Alt up.
    for (auto key = keys.end(); key != keys.begin();)
        events.push_back(KeyEvent(*--key, 0, KEYEVENTF_KEYUP));
    Send(events);
}

void TypeText(const std::wstring &text)
{
    std::vector<INPUT> events;
    for (wchar_t unit : text) {
        // With KEYEVENTF_UNICODE the virtual key must be 0 and the scan code field carries the
        // character.
        events.push_back(KeyEvent(0, unit, KEYEVENTF_UNICODE));
        events.push_back(KeyEvent(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
    Send(events);
}

void ClickAt(POINT screenPoint)
{
    /* Absolute coordinates run from 0 to 65535 across the primary screen. */
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<INPUT> events(3);
    for (INPUT &event : events) {
        event.type = INPUT_MOUSE;
        // The last pixel, not the width, maps to 65535: on a screen 1920 wide, x = 1919 gives
        // 65535.
        event.mi.dx = MulDiv(screenPoint.x, 65535, width - 1);
        event.mi.dy = MulDiv(screenPoint.y, 65535, height - 1);
    }
    events[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // The button events repeat the position, so a pointer moved in between does not shift the
    // click.
    events[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    events[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    Send(events);
}
