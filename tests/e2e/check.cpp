/* Failure reporting for the driver's cases. */
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int failures = 0;
std::string skipReason;
/* The sites of the helpers' callers that are open, outermost first. */
std::vector<CheckSite> callerSites;

/* The site as "file:line", its file as the build names it, relative to the
 * source tree, with forward slashes whatever the build wrote. */
std::string Where(CheckSite site)
{
    std::string file = site.file;
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.compare(0, 2, "./") == 0)
        file.erase(0, 2);
    return file + ":" + std::to_string(site.line);
}

/* "    FAIL: CASE'S SITE: MESSAGE", and where a helper checked it, "(checked
 * at CHECK'S SITE, called from HELPER'S SITE...)", innermost first. */
void Report(CheckSite site, const std::string &message)
{
    ++failures;
    std::string line = "    FAIL: " + Where(callerSites.empty() ? site : callerSites.front()) + ": " + message;
    if (!callerSites.empty()) {
        line += " (checked at " + Where(site);
        for (std::size_t i = callerSites.size() - 1; i > 0; --i)
            line += ", called from " + Where(callerSites[i]);
        line += ")";
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08llX", value);
    return text;
}

CallerSite::CallerSite(CheckSite caller)
{
    callerSites.push_back(caller);
}

CallerSite::~CallerSite()
{
    callerSites.pop_back();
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
