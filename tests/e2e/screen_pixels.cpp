/* Screen capture with GDI: the screen's device context holds what Wine's
 * virtual desktop shows, frames and captions included. */
#include "screen_pixels.h"

#include <cstdint>
#include <cstdio>

#include "check.h"

namespace {

// GetDIBits requires that the bitmap is not selected into a device context, so both callers put
// the previous bitmap back before they call this.
Pixels ReadBitmap(HDC memory, HBITMAP bitmap, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Pixels of 32 bits need no row padding, so the rows follow each other directly and one index
    // covers them all.
    std::vector<std::uint32_t> bgra(static_cast<size_t>(width) * height);
    Require(GetDIBits(memory, bitmap, 0, height, bgra.data(), &info, DIB_RGB_COLORS) == height, "GetDIBits failed");
    Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    // GDI gives blue in the lowest byte, while a COLORREF has red there: 0x00FF8000 is read as
    // RGB(255, 128, 0). The unused top byte is dropped, so it cannot upset a comparison.
    for (std::uint32_t value : bgra)
        pixels.colours.push_back(RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF));
    return pixels;
}

// Writes the lowest byte first: 54 in four bytes becomes 36 00 00 00 in hexadecimal.
void PutLittleEndian(std::vector<unsigned char> &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}

Pixels CaptureWindow(HWND window)
{
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    /* What was painted reaches the X server's screen a moment later. */
    Sleep(300);
    // The rectangle is in screen coordinates, which is what the copy from the screen's device
    // context needs.
    RECT rect;
    Require(GetWindowRect(window, &rect) != FALSE, "GetWindowRect failed");
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // The source is the screen and not the window, so anything that lies over the window is
    // captured with it.
    BOOL copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, previous);
    Pixels pixels;
    if (copied)
        pixels = ReadBitmap(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    // A failed copy is reported only after the GDI objects have been released.
    Require(copied != FALSE, "BitBlt from the screen failed");
    return pixels;
}

Pixels DrawnIcon(HICON icon, int width, int height, COLORREF background)
{
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(background);
    // The icon's transparent parts leave this fill showing, so the background colour is part of
    // what Likeness compares.
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    // Zero sizes without DI_DEFAULTSIZE draw the icon at its actual size; width and height set
    // only the canvas, which clips a larger icon.
    DrawIconEx(memory, 0, 0, icon, 0, 0, 0, NULL, DI_NORMAL);
    SelectObject(memory, previous);
    Pixels pixels = ReadBitmap(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

double Likeness(const Pixels &a, const Pixels &b)
{
    // Pictures of different sizes count as wholly unlike, and the test for an empty one avoids
    // dividing by zero below.
    if (a.width != b.width || a.height != b.height || a.colours.empty())
        return 0;
    size_t same = 0;
    // Only exact matches count, so a pixel one shade off is as different as any other. Three equal
    // pixels of four give 0.75.
    for (size_t i = 0; i < a.colours.size(); ++i)
        same += a.colours[i] == b.colours[i];
    return static_cast<double>(same) / a.colours.size();
}

void SaveBitmapFile(const Pixels &pixels, const std::wstring &path)
{
    /* 24-bit rows, bottom-up, each padded to four bytes. */
    const std::uint32_t headerSize = 14 + 40;
    // Rounds up to a multiple of four: 5 pixels take 15 bytes, and 18 with its low two bits
    // cleared is 16.
    std::uint32_t rowSize = (static_cast<std::uint32_t>(pixels.width) * 3 + 3) & ~3u;
    std::uint32_t imageSize = rowSize * pixels.height;
    std::vector<unsigned char> file;
    file.push_back('B');
    file.push_back('M');
    // The file header begins with the size of the whole file and gives, after a reserved field,
    // the offset of the pixels, which follow both headers at byte 54.
    PutLittleEndian(file, headerSize + imageSize, 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, headerSize, 4);
    PutLittleEndian(file, 40, 4);
    PutLittleEndian(file, pixels.width, 4);
    // A positive height declares the rows bottom-up, so the loop below must start from the last
    // row.
    PutLittleEndian(file, pixels.height, 4);
    PutLittleEndian(file, 1, 2);
    PutLittleEndian(file, 24, 2);
    PutLittleEndian(file, BI_RGB, 4);
    PutLittleEndian(file, imageSize, 4);
    PutLittleEndian(file, 2835, 4);  // 72 dots per inch
    PutLittleEndian(file, 2835, 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, 0, 4);
    for (int y = pixels.height - 1; y >= 0; --y) {
        for (int x = 0; x < pixels.width; ++x) {
            COLORREF colour = pixels.At(x, y);
            // The format stores each pixel as blue, green, red.
            file.push_back(GetBValue(colour));
            file.push_back(GetGValue(colour));
            file.push_back(GetRValue(colour));
        }
        // Fills the row up to rowSize; a width of 5 gets one zero byte.
        for (std::uint32_t pad = static_cast<std::uint32_t>(pixels.width) * 3; pad < rowSize; ++pad)
            file.push_back(0);
    }
    FILE *out = _wfopen(path.c_str(), L"wb");
    Require(out != NULL, "cannot write " + Shown(path));
    size_t written = std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    Require(written == file.size(), "cannot write all of " + Shown(path));
}
