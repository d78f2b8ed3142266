/* The simulation's shared state and the bookkeeping that every simulated
 * operation goes through: numbering and logging the call, injected failures,
 * the last error, and the blocks handed out. Private to the simulation. */
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulation.h"

namespace sim::detail {

struct Window {
    int id; /* 0 for the dialog itself */
    bool edit;
    bool readOnly;
    std::wstring text;
    bool enabled = true;
};

struct FailureRule {
    Op op;
    int callNumber;
    DWORD error;
};

struct State {
    std::vector<Call> log;
    std::map<Op, int> callCounts;
    std::vector<FailureRule> failureRules;
    DWORD lastError = ERROR_SUCCESS;

    std::map<const void *, bool> blocks; /* block -> still live */
    std::size_t liveBlocks = 0;
    std::vector<std::string> violations;

    std::vector<Account> accounts;
    std::map<DWORD, std::wstring> messages;       /* in the user's default language */
    std::map<DWORD, std::wstring> threadMessages; /* in the thread's language */

    std::vector<Window> windows; /* the dialog first, then its controls */
    std::vector<Step> script;
    bool dialogRunning = false;
    DLGPROC procedure = NULL;
    DialogRun lastDialog;
    std::vector<Delivery> deliveries;
    std::vector<Box> boxes;
};

State &state();

/* The window behind a handle, or NULL for a handle the simulation did not give. */
Window *WindowFor(HWND handle);
HWND HandleOf(const Window &window);

/* Opens the log entry of one call and numbers it, and clears the last error
 * unless the call is GetLastError. The entry is reached by index, since
 * calls made while this one runs add entries of their own. */
class CallRecord {
public:
    explicit CallRecord(Op op);
    Call &operator*() { return state().log[index_]; }
    Call *operator->() { return &state().log[index_]; }
    /* Marks the call failed and leaves the code for GetLastError. */
    void Fail(DWORD error);
    /* Fails the call with the code that it was told to fail with, if any.
     * Every operation asks once it has checked its arguments as Windows
     * does, and before it does any of its work: so a caller's mistake is
     * answered as Windows answers it, whatever was injected, and a call that
     * makes none fails with exactly the injected code. */
    bool FailAsInjected();

private:
    std::size_t index_;
    std::optional<DWORD> injected_;
};

void *AllocateBlock(std::size_t bytes);
/* False, with a violation recorded, for a block that is not live. */
bool IsLiveBlock(const void *block);
void ReleaseBlock(const void *block);
void FreeAllBlocks();

void AddViolation(const std::string &what);

/* SID form conversions, shared by the account services and the control API. */
std::optional<std::vector<BYTE>> ParseSidString(const std::wstring &text);
/* A SID's length in bytes if its header makes it a valid SID, else 0. */
std::size_t ValidSidLength(const BYTE *sid);
std::wstring FormatSid(const BYTE *sid);

/* Gives the dialog and its controls the template's texts again. */
void ResetDialog();

}  // namespace sim::detail
