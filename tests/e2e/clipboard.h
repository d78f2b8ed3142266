/* The clipboard's text, which the cases set before a paste and read after a copy. */
#pragma once

#include <string>

void SetClipboardText(const std::wstring &text);
std::wstring ClipboardText();
