/* Cases that fail, skip and pass on purpose, so that a test of the driver
 * (self_test.sh) can see how the linked driver reports each and that it goes
 * on to the next case: a failed requirement, a skip or an exception must end
 * its case alone, never the driver, and a failure names the line of the
 * case that made it. Only the dialog helpers' case touches varnel.exe.
 * self_test.sh finds each failing line by its text, so each text is on one
 * line alone. */
#include <stdexcept>

#include "cases.h"
#include "check.h"
#include "dialog_checks.h"
#include "resource.h"

namespace {

void ChecksFail(const Context &)
{
    Expect(false, "a check that fails on purpose");
    Expect(false, "a second check that fails on purpose");
}

void RequirementFails(const Context &)
{
    Require(false, "a requirement that fails on purpose");
    Expect(false, "the case went on past its failed requirement");
}

void SkipsItself(const Context &)
{
    SkipCase("skipped on purpose");
    Expect(false, "the case went on past its skip");
}

void ThrowsItsOwn(const Context &)
{
    throw std::runtime_error("thrown on purpose");
}

/* Failures inside the dialog helpers, one in the result field's check and
 * one in the error box's, nested a helper deeper: each must name this
 * case's line. */
void HelpersFail(const Context &context)
{
    VarnelApp app(context.exe);
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"not SYSTEM's SID, on purpose"));
    ExpectLookup(app, IDC_NAME, L"garbage", Answer{false, L"not the box's text, on purpose"});
}

void Passes(const Context &)
{
    Expect(true, "a check that passes");
}

}

std::vector<Case> SelfTestCases()
{
    return {
        {"checks-fail", ChecksFail},
        {"requirement-fails", RequirementFails},
        {"skips-itself", SkipsItself},
        {"throws-its-own", ThrowsItsOwn},
        /* The one case that starts varnel.exe. */
        {"helpers-fail", HelpersFail},
        {"passes", Passes},
    };
}
