/* The simulation's bookkeeping and its control API: the call log and the
 * failures injected into it, the last error, the blocks handed out and
 * released, and the kernel32 calls that only touch these (GetLastError,
 * LocalFree). */
#include "state.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "shown.h"

namespace sim::detail {

State &state()
{
    static State theState;
    return theState;
}

CallRecord::CallRecord(Op op)
{
    State &s = state();
    index_ = s.log.size();
    Call call;
    call.op = op;
    s.log.push_back(call);
    int number = ++s.callCounts[op];
    if (op != Op::GetLastError)
        s.lastError = ERROR_SUCCESS;

    auto rule = std::find_if(s.failureRules.begin(), s.failureRules.end(),
                             [&](const FailureRule &r) { return r.op == op && r.callNumber == number; });
    if (rule != s.failureRules.end())
        injected_ = rule->error;
}

void CallRecord::Fail(DWORD error)
{
    Call &call = **this;
    call.failed = true;
    call.error = error;
    state().lastError = error;
}

bool CallRecord::FailAsInjected()
{
    if (!injected_)
        return false;
    Fail(*injected_);
    return true;
}

void *AllocateBlock(std::size_t bytes)
{
    void *block = std::calloc(1, bytes);
    if (block == NULL)
        std::abort();
    state().blocks[block] = true;
    ++state().liveBlocks;
    return block;
}

bool IsLiveBlock(const void *block)
{
    auto found = state().blocks.find(block);
    if (found == state().blocks.end()) {
        std::ostringstream what;
        what << "LocalFree of " << block << ", which no call handed out";
        AddViolation(what.str());
        return false;
    }
    if (!found->second) {
        std::ostringstream what;
        what << "LocalFree of " << block << ", which was already released";
        AddViolation(what.str());
        return false;
    }
    return true;
}

void ReleaseBlock(const void *block)
{
    state().blocks[block] = false;
    --state().liveBlocks;
    std::free(const_cast<void *>(block));
}

void FreeAllBlocks()
{
    State &s = state();
    for (auto &[block, live] : s.blocks) {
        if (live)
            std::free(const_cast<void *>(block));
    }
    s.blocks.clear();
    s.liveBlocks = 0;
}

void AddViolation(const std::string &what)
{
    state().violations.push_back(what);
}

}  // namespace sim::detail

using namespace sim::detail;

DWORD WINAPI GetLastError(void)
{
    CallRecord call(sim::Op::GetLastError);
    call->code = state().lastError;
    return state().lastError;
}

HLOCAL WINAPI LocalFree(HLOCAL block)
{
    CallRecord call(sim::Op::LocalFree);
    call->block = block;
    /* Releasing NULL is allowed and does nothing. */
    if (block != NULL && !IsLiveBlock(block)) {
        call.Fail(ERROR_INVALID_HANDLE);
        return block;
    }
    if (call.FailAsInjected())
        return block;
    if (block != NULL)
        ReleaseBlock(block);
    return NULL;
}

namespace sim {

void Reset()
{
    FreeAllBlocks();
    state() = State();
    ResetDialog();
}

void FailNext(Op op, DWORD error)
{
    FailCall(op, CallCount(op) + 1, error);
}

void FailCall(Op op, int callNumber, DWORD error)
{
    state().failureRules.push_back({op, callNumber, error});
}

int CallCount(Op op)
{
    auto found = state().callCounts.find(op);
    return found == state().callCounts.end() ? 0 : found->second;
}

const std::vector<Call> &Log()
{
    return state().log;
}

std::vector<Call> Calls(Op op)
{
    std::vector<Call> calls;
    for (const Call &call : state().log) {
        if (call.op == op)
            calls.push_back(call);
    }
    return calls;
}

std::size_t LiveBlocks()
{
    return state().liveBlocks;
}

const std::vector<std::string> &Violations()
{
    return state().violations;
}

namespace {

/* Each operation's name, and its simulated body taken by the type that its
 * entry gives it. Nothing calls through the bodies: naming every one here
 * is what makes an operation of the list without a body, or with a body
 * whose parameters are not its entry's, fail to link, rather than fail only
 * once the program calls it. */
struct OperationEntry {
    const char *name;
    const void *body;
};

const OperationEntry kOperationEntries[] = {
#define PLATFORM_OPERATION(dll, result, convention, name, parameters) \
    {#name, reinterpret_cast<const void *>(static_cast<result(convention *) parameters>(&name))},
#include "platform/operations.h"
#undef PLATFORM_OPERATION
};

}  // namespace

const char *OpName(Op op)
{
    return kOperationEntries[static_cast<std::size_t>(op)].name;
}

std::ostream &operator<<(std::ostream &out, Op op)
{
    return out << OpName(op);
}

std::ostream &operator<<(std::ostream &out, const Call &call)
{
    out << call.op << '(';
    const char *separator = "";
    auto field = [&](const char *name, const auto &value) {
        if (value) {
            out << separator << name << ' ' << *value;
            separator = ", ";
        }
    };
    field("window", call.window);
    field("id", call.controlId);
    if (call.text) {
        out << separator << "text " << Shown(*call.text);
        separator = ", ";
    }
    field("text characters", call.textCharacters);
    field("name characters", call.nameCharacters);
    field("SID bytes", call.sidBytes);
    field("domain characters", call.domainCharacters);
    field("sid", call.sid);
    field("block", call.block);
    field("code", call.code);
    out << ')';
    if (call.failed)
        out << " failed with " << call.error;
    return out;
}

}  // namespace sim
