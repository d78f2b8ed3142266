/* Cases that fail, skip and pass on purpose, so that a test of the driver
 * (self_test.sh) can see how the linked driver reports each and that it goes
 * on to the next case: a failed requirement, a skip or an exception must end
 * its case alone, never the driver. They never touch varnel.exe. */
#include <stdexcept>

#include "cases.h"
#include "check.h"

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
        {"passes", Passes},
    };
}
