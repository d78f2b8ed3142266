/* Clipboard text as CF_UNICODETEXT. The program under test may hold the
 * clipboard open for a moment, so opening it is tried for a while. */
#include "clipboard.h"

#include <windows.h>

#include <algorithm>

#include "check.h"

namespace {

// Puts text on the clipboard and reads it back, each time opening the clipboard, working on a
// global memory block and closing it again. Opening is tried 100 times, 20 ms apart, so about two
// seconds pass before the case fails. Whoever calls OpenTheClipboard must close the clipboard on
// every path.
void OpenTheClipboard()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (OpenClipboard(NULL))
            return;
        Sleep(20);
    }
    FailCase("cannot open the clipboard: error " + std::to_string(GetLastError()));
}

}

void SetClipboardText(const std::wstring &text)
{
    OpenTheClipboard();
    EmptyClipboard();
    std::string failure;
    // The extra character is the terminator, which CF_UNICODETEXT needs since it carries no
    // length. The clipboard takes only movable memory.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    wchar_t *locked = block != NULL ? static_cast<wchar_t *>(GlobalLock(block)) : NULL;
    if (block == NULL || locked == NULL) {
        failure = std::string(block == NULL ? "GlobalAlloc" : "GlobalLock") + " failed with error " +
                  std::to_string(GetLastError());
    } else {
        std::copy(text.c_str(), text.c_str() + text.size() + 1, locked);
        GlobalUnlock(block);
        /* Once set, the block is the clipboard's. */
        if (SetClipboardData(CF_UNICODETEXT, block) != NULL)
            block = NULL;
        else
            failure = "SetClipboardData failed with error " + std::to_string(GetLastError());
    }
    if (block != NULL)
        GlobalFree(block);
    CloseClipboard();
    // Checked last because Require throws: any earlier, the clipboard would stay open and the
    // block would leak.
    Require(failure.empty(), "cannot put text on the clipboard: " + failure);
}

std::wstring ClipboardText()
{
    OpenTheClipboard();
    std::wstring text;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data != NULL) {
        const wchar_t *locked = static_cast<const wchar_t *>(GlobalLock(data));
        if (locked != NULL) {
            // Copied while the block is locked; the block remains the clipboard's and is not freed
            // here.
            text = locked;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}
