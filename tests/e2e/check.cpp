/* Failure reporting for the driver's cases. */
#include "check.h"

#include <cstdio>

namespace {

int failures = 0;

void Report(const std::string &message)
{
    ++failures;
    std::printf("    FAIL: %s\n", message.c_str());
    std::fflush(stdout);
}

}

std::string Shown(const std::wstring &text)
{
    const size_t shownLength = 120;
    std::string shown = "\"";
    for (size_t i = 0; i < text.size() && i < shownLength; ++i) {
        wchar_t c = text[i];
        char escaped[16];
        if (c == L'\\' || c == L'"') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else if (c == L'\r') {
            shown += "\\r";
        } else if (c == L'\n') {
            shown += "\\n";
        } else {
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
            shown += escaped;
        }
    }
    shown += '"';
    if (text.size() > shownLength)
        shown += "... (" + std::to_string(text.size()) + " characters)";
    return shown;
}

void Expect(bool ok, const std::string &what)
{
    if (!ok)
        Report(what);
}

void ExpectEqual(const std::wstring &expected, const std::wstring &actual, const std::string &what)
{
    if (expected != actual)
        Report(what + ": expected " + Shown(expected) + ", got " + Shown(actual));
}

void ExpectEqual(long long expected, long long actual, const std::string &what)
{
    if (expected != actual)
        Report(what + ": expected " + std::to_string(expected) + ", got " + std::to_string(actual));
}

void Fail(const std::string &what)
{
    Report(what);
    throw CaseAborted(what);
}

void Require(bool ok, const std::string &what)
{
    if (!ok)
        Fail(what);
}

int TakeFailureCount()
{
    int count = failures;
    failures = 0;
    return count;
}
