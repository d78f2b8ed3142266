/* The lookup dialog's procedure and its message handlers. */
#pragma once

#include "platform/platform.h"

INT_PTR CALLBACK LookupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnInitDialog(HWND dialog, HWND focus, LPARAM initParam);
void OnCommand(HWND dialog, int id, HWND control, UINT notifyCode);
