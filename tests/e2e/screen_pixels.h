/* What the screen shows: a rectangle of it as pixels, for comparing an icon
 * with the system's own and for pictures of the dialog kept for review. */
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;  // rows from the top, RGB() values

    COLORREF At(int x, int y) const { return colours[static_cast<size_t>(y) * width + x]; }
};

/* Asks the window and its children to paint now, then reads the screen. */
Pixels CaptureWindow(HWND window);

/* The icon drawn at its own size on a background of one colour. */
Pixels DrawnIcon(HICON icon, int width, int height, COLORREF background);

/* The share of pixels, 0 to 1, in which the two agree. */
double Likeness(const Pixels &a, const Pixels &b);

void SaveBitmapFile(const Pixels &pixels, const std::wstring &path);
