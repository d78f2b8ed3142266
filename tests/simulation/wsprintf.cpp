/* user32's wsprintfW for the conversions the program uses: %s with a wide
 * string, %u and %X (with an optional 0 flag and width) with an unsigned int,
 * and %%. Any other conversion is recorded as a violation and ends the text
 * there, since its arguments cannot be read safely. */
#include <cwchar>
#include <string>

#include "state.h"

namespace {

/* wsprintfW writes at most this many characters, terminator included. */
constexpr std::size_t kMaxOutput = 1024;

std::wstring Number(unsigned value, bool hex, bool zeroPad, unsigned width)
{
    wchar_t digits[16];
    std::swprintf(digits, 16, hex ? L"%X" : L"%u", value);
    std::wstring text = digits;
    if (text.size() < width)
        text.insert(0, width - text.size(), zeroPad ? L'0' : L' ');
    return text;
}

std::wstring Format(LPCWSTR format, va_list arguments)
{
    std::wstring out;
    for (const WCHAR *p = format; *p != L'\0'; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        const WCHAR *start = p++;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        bool zeroPad = false;
        if (*p == L'0') {
            zeroPad = true;
            ++p;
        }
        unsigned width = 0;
        while (*p >= L'0' && *p <= L'9')
            width = width * 10 + unsigned(*p++ - L'0');
        if (*p == L's' && !zeroPad && width == 0) {
            LPCWSTR text = va_arg(arguments, LPCWSTR);
            out += text != NULL ? text : L"(null)";
        } else if (*p == L'u' || *p == L'X') {
            out += Number(va_arg(arguments, unsigned), *p == L'X', zeroPad, width);
        } else {
            std::wstring conversion(start, *p != L'\0' ? p + 1 : p);
            sim::detail::AddViolation("wsprintfW: conversion not simulated: " +
                                      std::string(conversion.begin(), conversion.end()));
            break;
        }
    }
    return out;
}

}  // namespace

using namespace sim::detail;

int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    CallRecord call(sim::Op::wsprintfW);
    if (buffer == NULL || format == NULL) {
        call.Fail(ERROR_INVALID_PARAMETER);
        if (buffer != NULL)
            buffer[0] = L'\0';
        return 0;
    }
    if (call.FailAsInjected()) {
        buffer[0] = L'\0';
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    std::wstring text = Format(format, arguments);
    va_end(arguments);
    if (text.size() > kMaxOutput - 1)
        text.resize(kMaxOutput - 1);
    std::wmemcpy(buffer, text.data(), text.size());
    buffer[text.size()] = L'\0';
    call->text = text;
    return (int)text.size();
}
