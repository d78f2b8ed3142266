/* How the driver's cases report: a check that fails prints where it is,
 * what was expected and what was seen, and the case goes on; a requirement
 * that fails ends the case, since what follows it would only report the
 * same fault again. The checks are macros so that each failure names the
 * file and line of the check that made it, and a helper that checks on its
 * caller's behalf names its caller's line first (CallerSite). */
#pragma once

#include <stdexcept>
#include <string>

#include "shown.h"

struct CaseAborted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/* Thrown by SkipCase, where a case cannot simply return. */
struct CaseSkipped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/* Where a check is, for its report. */
struct CheckSite {
    const char *file;
    int line;
};
#define CHECK_SITE (CheckSite{__FILE__, __LINE__})

/* What a helper that checks on its caller's behalf opens with its caller's
 * site, for as long as it runs, as Wine's tests do with ok_() and
 * winetest_push_context: a check that fails meanwhile names the line of the
 * case first, then its own and those of the helpers between. The helper is
 * then a macro, as the checks are, that passes CHECK_SITE on. */
class CallerSite {
public:
    explicit CallerSite(CheckSite caller);
    ~CallerSite();
    CallerSite(const CallerSite &) = delete;
    CallerSite &operator=(const CallerSite &) = delete;
};

void ExpectAt(CheckSite site, bool ok, const std::string &what);
void ExpectEqualAt(CheckSite site, const std::wstring &expected, const std::wstring &actual, const std::string &what);
void ExpectEqualAt(CheckSite site, long long expected, long long actual, const std::string &what);
/* Reports WHAT as a failure and ends the case. */
[[noreturn]] void FailCaseAt(CheckSite site, const std::string &what);
void RequireAt(CheckSite site, bool ok, const std::string &what);

/* A number as the cases show codes and addresses: "0x0000002A". */
std::string Hex(unsigned long long value);

#define Expect(...)      ExpectAt(CHECK_SITE, __VA_ARGS__)
#define ExpectEqual(...) ExpectEqualAt(CHECK_SITE, __VA_ARGS__)
#define FailCase(...)    FailCaseAt(CHECK_SITE, __VA_ARGS__)
#define Require(...)     RequireAt(CHECK_SITE, __VA_ARGS__)

/* Marks the case as skipped, which it then returns from; REASON says what
 * the system does not do. It throws nothing. */
void Skip(const std::string &reason);
/* Skip, and the case ends here; only where it must, since it throws. */
[[noreturn]] void SkipCase(const std::string &reason);
/* The reason that the case was skipped, empty if it was not, since it was
 * last taken; the runner takes it per case. */
std::string TakeSkipReason();

/* Failures since the counter was last taken; the runner takes it per case. */
int TakeFailureCount();
