/* The one way the program reports a failure: a modal box owned by the dialog. */
#pragma once

#include "platform/platform.h"

void ShowErrorBox(HWND owner, DWORD error);
