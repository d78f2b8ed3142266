/* The simulated Windows platform of native builds. It defines the operations
 * that src/platform/hosted.h declares, behaving as Windows promises, and this
 * header is how a test or a fuzzer sets it up (accounts, message texts, field
 * texts, a script for the modal loop, failures to inject) and reads back what
 * the program did with it (a log of every call, the boxes shown, the blocks
 * still live, the rules broken). It uses no test framework. */
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resource.h"

/* Windows values that the simulation and the tests use and the program does not. */
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_INVALID_SID = 1337;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400u;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800u;

constexpr int IDOK = 1;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;

namespace sim {

/* A SID has at most this many sub-authorities. */
constexpr std::size_t kMaxSubAuthorities = 15;

/* The platform operations, in the order of their list. */
enum class Op {
#define PLATFORM_OPERATION(dll, result, convention, name, parameters) name,
#include "platform/operations.h"
#undef PLATFORM_OPERATION
};

constexpr Op kOperations[] = {
#define PLATFORM_OPERATION(dll, result, convention, name, parameters) Op::name,
#include "platform/operations.h"
#undef PLATFORM_OPERATION
};

/* Forgets everything: accounts, message texts, script, failures, log, records
 * and violations; frees the blocks still live; the last error becomes 0 and
 * the dialog's fields take the template's texts.
 *
 * Every call but GetLastError leaves the last error to its own outcome: the
 * code it failed with, or 0 when it succeeded. So a code read after any
 * other call than the one that failed is no longer that failure's. */
void Reset();

/* The module instance that holds the dialog template. */
HINSTANCE Instance();

/* The lookup dialog's window. It exists from Reset on, so that a handler can
 * be called without the modal loop, and it stays after the loop has ended, so
 * that a test can read what the fields showed last. */
HWND Dialog();

/* The window of a control of the dialog, as GetDlgItem gives it; NULL for an
 * id that the template does not have. */
HWND Control(int id);

/* The text of a control, set or read without any platform call being logged. */
void SetText(int id, const std::wstring &text);
std::wstring Text(int id);

/* An account that the local system can resolve; sid is in the string form,
 * and a malformed one stops the process, being a mistake in the test. A name
 * resolves to the first account whose name, or domain, backslash and name,
 * it equals whatever the case; a SID to the first account with that SID.
 * Only the local system answers: a lookup given any system name fails, as
 * one of a computer that cannot be reached. */
struct Account {
    std::wstring name;
    std::wstring domain;
    std::wstring sid;
    SID_NAME_USE type = SidTypeUser;
};
void AddAccount(const Account &account);
const Account *AccountNamed(const std::wstring &name);
const Account *AccountWithSid(const std::wstring &sidString);

/* The binary form of a SID string, as ConvertStringSidToSidW makes it; empty
 * when the string is not a SID. */
std::vector<BYTE> SidBytes(const std::wstring &sidString);
/* The string form of a valid binary SID, as ConvertSidToStringSidW writes it. */
std::wstring SidString(const std::vector<BYTE> &sid);

/* The system's message text for an error code, in the user's default
 * language; and one in the thread's language, which FormatMessageW gives
 * when it is asked for no language in particular. */
void SetMessageText(DWORD code, const std::wstring &text);
void SetThreadLanguageText(DWORD code, const std::wstring &text);

/* Failure injection. Calls of each operation are numbered from 1 since Reset.
 * A failing call returns what that operation returns on failure (NULL from
 * GetDlgItem, a 0 count and an empty terminated buffer from GetWindowTextW,
 * -1 from DialogBoxParamW, the block itself from LocalFree, which then stays
 * live, zero from the others) and sets the last error to the code.
 * GetLastError cannot fail.
 *
 * Every operation applies its rules in one order: first it checks what it
 * was passed (pointers, handles, ids, flags, the form of a SID or a SID
 * string, the alignment of a SID it reads), then it takes the injected
 * failure, then it does its work against the system's data (accounts, other
 * computers, message texts). So a call with a mistake in it fails as Windows
 * fails it, and its injected failure goes unused; a call without one fails
 * with exactly the injected code. */
void FailNext(Op op, DWORD error);
void FailCall(Op op, int callNumber, DWORD error);
int CallCount(Op op);

/* The modal loop's script: what the user does, step by step, once the dialog
 * has had WM_INITDIALOG. The loop ends after the step in which EndDialog was
 * called. */
struct Step {
    enum class Kind { Type, Click, Message };
    Kind kind = Kind::Message;
    int id = 0;
    std::wstring text;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
/* Replaces the text of a field, as typing over a selection of all of it does;
 * the edit field tells the dialog with EN_CHANGE. A read-only field and the
 * buttons ignore typing. */
Step Type(int id, const std::wstring &text);
/* A button's click: WM_COMMAND with BN_CLICKED and the button's window. */
Step Click(int id);
/* The dialog manager turns Escape into IDCANCEL and Enter, with no default
 * button, into IDOK; neither comes from a control, so lParam is NULL. */
Step PressEscape();
Step PressEnter();
/* The close box: WM_CLOSE, which the dialog manager turns into IDCANCEL when
 * the procedure leaves it unhandled. */
Step CloseWindow();
Step Send(UINT message, WPARAM wParam, LPARAM lParam);
void Script(std::vector<Step> steps);

/* WM_COMMAND's wParam: the id in the low word, the notification code in the high. */
WPARAM CommandWParam(int id, WORD notifyCode);

/* Whether the last DialogBoxParamW made the dialog, and whether EndDialog
 * has ended it since, with what result. EndDialog counts outside the modal
 * loop too, so that a handler called alone shows whether it ended the dialog. */
struct DialogRun {
    bool created = false;
    bool ended = false;
    INT_PTR result = 0;
};
const DialogRun &LastDialog();

/* Each message that the dialog procedure got while the modal loop ran, with
 * its answer and the two fields' texts right after it was handled. */
struct Delivery {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    INT_PTR returned;
    std::wstring input;
    std::wstring result;
};
const std::vector<Delivery> &Deliveries();

/* Each message box, in the order shown; every one is answered with IDOK.
 * A box disables its owner while it is up, as a modal box does. */
struct Box {
    std::wstring text;
    std::wstring caption;
    UINT type;
    /* Whether the lookup dialog took input while the box was up. */
    bool dialogEnabled;
    /* The blocks handed out and not released while the box was up. */
    std::size_t blocksLive;
};
const std::vector<Box> &Boxes();

/* One platform call. Fields that an operation has no use for stay empty. */
struct Call {
    Op op;
    /* The dialog (DialogBoxParamW: the owner; EndDialog, GetDlgItem), the
     * window whose text is read or written, or the box's owner. */
    std::optional<HWND> window;
    std::optional<int> controlId;
    /* The text passed in (SetWindowTextW, MessageBoxW, the account name, the
     * SID string to convert) or handed out (GetWindowTextW, wsprintfW,
     * ConvertSidToStringSidW, FormatMessageW). */
    std::optional<std::wstring> text;
    /* The capacities passed in, each in its own unit: GetWindowTextW's
     * text and LookupAccountSidW's name and domain in characters,
     * LookupAccountNameW's SID in bytes and its domain in characters. */
    std::optional<DWORD> textCharacters;
    std::optional<DWORD> nameCharacters;
    std::optional<DWORD> sidBytes;
    std::optional<DWORD> domainCharacters;
    /* The SID passed in, or the SID buffer to fill. */
    std::optional<const void *> sid;
    /* The block released (LocalFree) or handed out by an allocating call. */
    std::optional<const void *> block;
    /* GetLastError: the code it gave; FormatMessageW: the message id;
     * EndDialog: the dialog's result. */
    std::optional<DWORD> code;
    bool failed = false;
    /* The code that a failing call left for GetLastError. */
    DWORD error = 0;
};
const std::vector<Call> &Log();
std::vector<Call> Calls(Op op);

/* Blocks handed out by the allocating calls and not yet released. */
std::size_t LiveBlocks();

/* Rules of the platform that the caller broke (a block released twice, a
 * block released that the platform never handed out, a SID buffer not
 * aligned for the DWORDs it is read in, a format that the simulation does
 * not know) or that a test left broken (a modal loop whose script ran out
 * before EndDialog). */
const std::vector<std::string> &Violations();

const char *OpName(Op op);
std::ostream &operator<<(std::ostream &out, Op op);
/* The operation and each field that the call set, then how it failed. */
std::ostream &operator<<(std::ostream &out, const Call &call);

}  // namespace sim
