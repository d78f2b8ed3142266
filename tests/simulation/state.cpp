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

void *AllocateBlock(std::size_t bytes)
{
    void *block = std::calloc(1, bytes);
    if (block == NULL)
        std::abort();
    state().blocks[block] = true;
    ++state().liveBlocks;
    return block;
}

bool ReleaseBlock(const void *block)
{
    State &s = state();
    auto found = s.blocks.find(block);
    if (found == s.blocks.end()) {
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
    found->second = false;
    --s.liveBlocks;
    std::free(const_cast<void *>(block));
    return true;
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

} // namespace sim::detail

using namespace sim::detail;

DWORD WINAPI GetLastError(void)
{
    CallRecord call(sim::Op::GetLastError);
    call->code = state().lastError;
    return call->code;
}

HLOCAL WINAPI LocalFree(HLOCAL block)
{
    CallRecord call(sim::Op::LocalFree);
    call->block = block;
    if (call.injected()) {
        call.Fail(*call.injected());
        return block;
    }
    /* Releasing NULL is allowed and does nothing. */
    if (block == NULL)
        return NULL;
    if (!ReleaseBlock(block)) {
        call.Fail(ERROR_INVALID_HANDLE);
        return block;
    }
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

const char *OpName(Op op)
{
    switch (op) {
    case Op::DialogBoxParamW: return "DialogBoxParamW";
    case Op::EndDialog: return "EndDialog";
    case Op::GetDlgItem: return "GetDlgItem";
    case Op::GetWindowTextW: return "GetWindowTextW";
    case Op::SetWindowTextW: return "SetWindowTextW";
    case Op::MessageBoxW: return "MessageBoxW";
    case Op::wsprintfW: return "wsprintfW";
    case Op::LookupAccountNameW: return "LookupAccountNameW";
    case Op::LookupAccountSidW: return "LookupAccountSidW";
    case Op::ConvertSidToStringSidW: return "ConvertSidToStringSidW";
    case Op::ConvertStringSidToSidW: return "ConvertStringSidToSidW";
    case Op::GetLastError: return "GetLastError";
    case Op::FormatMessageW: return "FormatMessageW";
    case Op::LocalFree: return "LocalFree";
    }
    return "?";
}

std::ostream &operator<<(std::ostream &out, Op op)
{
    return out << OpName(op);
}

std::ostream &operator<<(std::ostream &out, const Call &call)
{
    out << call.op << '(';
    switch (call.op) {
    case Op::DialogBoxParamW:
        out << "owner " << call.window;
        break;
    case Op::EndDialog:
        out << call.window << ", " << call.code;
        break;
    case Op::GetDlgItem:
        out << call.window << ", " << call.controlId;
        break;
    case Op::GetWindowTextW:
        out << call.window << ", capacity " << call.capacity[0] << ") -> " << Shown(call.text) << " (";
        break;
    case Op::SetWindowTextW:
    case Op::MessageBoxW:
        out << call.window << ", " << Shown(call.text);
        break;
    case Op::wsprintfW:
        out << "-> " << Shown(call.text);
        break;
    case Op::LookupAccountNameW:
        out << Shown(call.text) << ", SID bytes "
            << call.capacity[0] << ", domain characters " << call.capacity[1];
        break;
    case Op::LookupAccountSidW:
        out << call.sid << ", name characters "
            << call.capacity[0] << ", domain characters " << call.capacity[1];
        break;
    case Op::ConvertSidToStringSidW:
        out << call.sid << " -> " << Shown(call.text) << " at " << call.block;
        break;
    case Op::ConvertStringSidToSidW:
        out << Shown(call.text) << " -> " << call.block;
        break;
    case Op::GetLastError:
        out << "-> " << call.code;
        break;
    case Op::FormatMessageW:
        out << call.code << " -> " << Shown(call.text) << " at " << call.block;
        break;
    case Op::LocalFree:
        out << call.block;
        break;
    }
    out << ')';
    if (call.failed)
        out << " failed with " << call.error;
    return out;
}

} // namespace sim
