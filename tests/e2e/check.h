/* How the driver's cases report: a check that fails prints what was expected
 * and what was seen, and the case goes on; a requirement that fails ends the
 * case, since what follows it would only report the same fault again. */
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

void Expect(bool ok, const std::string &what);
void ExpectEqual(const std::wstring &expected, const std::wstring &actual, const std::string &what);
void ExpectEqual(long long expected, long long actual, const std::string &what);
[[noreturn]] void Fail(const std::string &what);
void Require(bool ok, const std::string &what);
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
