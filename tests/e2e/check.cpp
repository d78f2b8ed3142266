/* Failure reporting for the driver's cases. */
#include "check.h"

#include <cstdio>

namespace {

int failures = 0;
std::string skipReason;

void Report(const std::string &message)
{
    ++failures;
    std::printf("    FAIL: %s\n", message.c_str());
    std::fflush(stdout);
}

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
