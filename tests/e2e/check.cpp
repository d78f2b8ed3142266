/* Failure reporting for the driver's cases. */
#include "check.h"

#include <cstdio>

namespace {

int failures = 0;
std::string skipReason;

/* The site's file as the build names it, relative to the source tree. */
const char *SourceFile(const char *file)
{
    return file[0] == '.' && (file[1] == '/' || file[1] == '\\') ? file + 2 : file;
}

void Report(CheckSite site, const std::string &message)
{
    ++failures;
    std::printf("    FAIL: %s:%d: %s\n", SourceFile(site.file), site.line, message.c_str());
    std::fflush(stdout);
}

}

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08llX", value);
    return text;
}

void ExpectAt(CheckSite site, bool ok, const std::string &what)
{
    if (!ok)
        Report(site, what);
}

void ExpectEqualAt(CheckSite site, const std::wstring &expected, const std::wstring &actual, const std::string &what)
{
    if (expected != actual)
        Report(site, what + ": expected " + Shown(expected) + ", got " + Shown(actual));
}

void ExpectEqualAt(CheckSite site, long long expected, long long actual, const std::string &what)
{
    if (expected != actual)
        Report(site, what + ": expected " + std::to_string(expected) + ", got " + std::to_string(actual));
}

void FailCaseAt(CheckSite site, const std::string &what)
{
    Report(site, what);
    throw CaseAborted(what);
}

void RequireAt(CheckSite site, bool ok, const std::string &what)
{
    if (!ok)
        FailCaseAt(site, what);
}

int TakeFailureCount()
{
    int count = failures;
    failures = 0;
    return count;
}

void Skip(const std::string &reason)
{
    skipReason = reason;
}

void SkipCase(const std::string &reason)
{
    Skip(reason);
    throw CaseSkipped(reason);
}

std::string TakeSkipReason()
{
    std::string reason = skipReason;
    skipReason.clear();
    return reason;
}
