/* One fuzz case: everything the fuzzer sets up for a single press of a button
 * (the accounts the system knows, its message texts, the platform calls that
 * fail, the two fields' texts), and its byte layout. The fuzzer decodes bytes
 * into a case and the seed generator encodes cases into bytes.
 *
 * Every byte string is a case: one that runs out reads on as zeros, and a
 * value out of range wraps. Texts are a pattern repeated up to a length, so
 * that a few bytes make a name of 255, 256 or 257 characters. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simulation.h"

namespace fuzz {

/* Texts run up to this length, well past what the longer input buffer
 * holds. */
constexpr std::size_t kMaxTextLength = 1200;

/* A text: its units repeated up to its length. */
struct TextPattern {
    std::uint16_t length = 0;
    /* UTF-16 code units, any value: lone surrogates and zeros included. */
    std::vector<std::uint16_t> units;
};

/* A SID of revision 1. */
struct SidParts {
    std::uint64_t authority = 0;               /* 48 bits */
    std::vector<std::uint32_t> subAuthorities; /* 0 to sim::kMaxSubAuthorities */
};

struct AccountPattern {
    TextPattern name;
    TextPattern domain;
    SidParts sid;
    SID_NAME_USE type = SidTypeUser;
};

struct MessagePattern {
    DWORD code = 0;
    TextPattern text;
};

/* The callNumber-th call of op, counted from 1, fails with code. */
struct InjectedFailure {
    sim::Op op = sim::Op::LookupAccountNameW;
    int callNumber = 1;
    DWORD code = 0;
};

/* The input field holds prefix, then the core, then suffix. The core is
 * nothing, or one of the accounts as the lookups take it: its name, its
 * domain and name, or its SID string with zeros put in front of its last
 * number. Count is no core but their number, which a byte is taken modulo. */
enum class Core : std::uint8_t { None, Name, QualifiedName, Sid, Count };

struct InputParts {
    Core core = Core::None;
    std::uint8_t account = 0;
    std::uint8_t zeros = 0;
    TextPattern prefix;
    TextPattern suffix;
};

struct FuzzCase {
    /* The button pressed: "Name" (SID to name) or "SID" (name to SID). */
    bool nameButton = false;
    std::vector<AccountPattern> accounts;  /* 0 to 3 */
    std::vector<MessagePattern> messages;  /* 0 to 4 */
    std::vector<InjectedFailure> failures; /* 0 to 3 */
    TextPattern result;
    InputParts input;
};

/* The operations that a case can make fail: all of the platform's but
 * GetLastError, which cannot fail, wsprintfW, which cannot with the
 * program's arguments, and the modal loop's DialogBoxParamW and EndDialog,
 * which a press of a button does not reach. */
const std::vector<sim::Op> &FailingOps();

FuzzCase Decode(const std::uint8_t *data, std::size_t size);
std::vector<std::uint8_t> Encode(const FuzzCase &fuzzCase);

/* The text that a pattern makes; with nulsAllowed false, a zero code unit
 * becomes a question mark, as no account name or message text holds one. */
std::wstring MakeText(const TextPattern &pattern, bool nulsAllowed);

/* A string form of the SID that the platform reads, the authority always in
 * decimal. The form that the platform writes, which the oracle expects, is
 * the simulation's own. */
std::wstring MakeSidString(const SidParts &sid);

sim::Account MakeAccount(const AccountPattern &pattern);

/* The text of the input field. */
std::wstring MakeInput(const FuzzCase &fuzzCase);

}  // namespace fuzz
