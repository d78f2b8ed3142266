/* The byte layout of a fuzz case, read by Decode and written by Encode, field
 * by field in this order:
 *
 *   byte      the button: odd for "Name", even for "SID"
 *   byte      number of accounts (mod 4), then for each:
 *               text name, text domain, SID, byte type (1 + byte mod 11)
 *   byte      number of message texts (mod 5), then for each: code, text
 *   byte      number of failures (mod 4), then for each:
 *               byte operation (an index into FailingOps, wrapping),
 *               byte call number (1 + byte mod 3), code
 *   text      the result field's text before the press
 *   byte      the input's core (mod 4: none, name, domain\name, SID string)
 *   byte      the account that the core is taken from (mod the number)
 *   byte      zeros put into the SID string
 *   text      the input's prefix, text the input's suffix
 *
 *   text      2 bytes little-endian length, byte pattern size (mod 33),
 *             2 bytes little-endian per unit. A length below 0x8000 is taken
 *             mod kMaxTextLength + 1; from 0x8000 on, bit 8 picks the most
 *             characters that an account text or the name input holds, and
 *             the low byte mod 5 a length from 2 below that to 2 above, so
 *             that the fuzzer comes upon the lengths that matter often
 *   SID       6 bytes big-endian authority, byte number of sub-authorities
 *             (mod 16), 4 bytes little-endian per sub-authority
 *   code      byte: an index into kCommonCodes, or, past its end,
 *             4 bytes little-endian follow with any code */
#include "fuzz_case.h"

#include <algorithm>
#include <cwchar>

#include "translate.h"

namespace fuzz {

namespace {

constexpr std::size_t kMaxPattern = 32;
constexpr std::uint16_t kBorderLength = 0x8000;
constexpr std::size_t kBorders[] = {ACCOUNT_TEXT_CAPACITY - 1, NAME_INPUT_CAPACITY - 1};
constexpr std::size_t kMaxAccounts = 3;
constexpr std::size_t kMaxMessages = 4;
constexpr std::size_t kMaxFailures = 3;
constexpr int kMaxCallNumber = 3;
constexpr unsigned kSidNameUseCount = 11;
static_assert(SidTypeLogonSession == kSidNameUseCount, "a type is 1 + a byte mod kSidNameUseCount");

/* The codes that the simulated services fail with, so that one byte gives a
 * message text to the code that a lookup will report. */
constexpr DWORD kCommonCodes[] = {
    ERROR_SUCCESS,     ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER, ERROR_MR_MID_NOT_FOUND,
    ERROR_NONE_MAPPED, ERROR_INVALID_SID,       RPC_S_SERVER_UNAVAILABLE,  0xFFFFFFFFu,
};
constexpr std::size_t kCommonCodeCount = sizeof(kCommonCodes) / sizeof(kCommonCodes[0]);

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }

    std::uint64_t LittleEndian(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(Byte()) << (8 * i);
        return value;
    }

    TextPattern Text()
    {
        TextPattern text;
        std::uint16_t length = std::uint16_t(LittleEndian(2));
        if (length < kBorderLength)
            text.length = std::uint16_t(length % (kMaxTextLength + 1));
        else
            text.length = std::uint16_t(kBorders[(length >> 8) & 1] - 2 + (length & 0xFF) % 5);
        text.units.resize(Byte() % (kMaxPattern + 1));
        for (std::uint16_t &unit : text.units)
            unit = std::uint16_t(LittleEndian(2));
        return text;
    }

    SidParts Sid()
    {
        SidParts sid;
        for (int i = 0; i < 6; ++i)
            sid.authority = (sid.authority << 8) | Byte();
        sid.subAuthorities.resize(Byte() % (sim::kMaxSubAuthorities + 1));
        for (std::uint32_t &sub : sid.subAuthorities)
            sub = std::uint32_t(LittleEndian(4));
        return sid;
    }

    DWORD Code()
    {
        std::uint8_t index = Byte();
        return index < kCommonCodeCount ? kCommonCodes[index] : DWORD(LittleEndian(4));
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class Writer {
public:
    void Byte(std::uint8_t value) { bytes_.push_back(value); }

    void LittleEndian(std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            Byte(std::uint8_t(value >> (8 * i)));
    }

    void Text(const TextPattern &text)
    {
        LittleEndian(text.length, 2);
        Byte(std::uint8_t(text.units.size()));
        for (std::uint16_t unit : text.units)
            LittleEndian(unit, 2);
    }

    void Sid(const SidParts &sid)
    {
        for (int shift = 40; shift >= 0; shift -= 8)
            Byte(std::uint8_t(sid.authority >> shift));
        Byte(std::uint8_t(sid.subAuthorities.size()));
        for (std::uint32_t sub : sid.subAuthorities)
            LittleEndian(sub, 4);
    }

    void Code(DWORD code)
    {
        const DWORD *common = std::find(kCommonCodes, kCommonCodes + kCommonCodeCount, code);
        Byte(std::uint8_t(common - kCommonCodes));
        if (common == kCommonCodes + kCommonCodeCount)
            LittleEndian(code, 4);
    }

    std::vector<std::uint8_t> &bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

std::size_t OpIndex(sim::Op op)
{
    const std::vector<sim::Op> &ops = FailingOps();
    return std::size_t(std::find(ops.begin(), ops.end(), op) - ops.begin());
}

}  // namespace

const std::vector<sim::Op> &FailingOps()
{
    static const std::vector<sim::Op> ops = [] {
        const sim::Op left[] = {sim::Op::GetLastError, sim::Op::wsprintfW, sim::Op::DialogBoxParamW,
                                sim::Op::EndDialog};
        std::vector<sim::Op> failing;
        for (sim::Op op : sim::kOperations) {
            if (std::find(std::begin(left), std::end(left), op) == std::end(left))
                failing.push_back(op);
        }
        return failing;
    }();
    return ops;
}

FuzzCase Decode(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    FuzzCase fuzzCase;
    fuzzCase.nameButton = (in.Byte() & 1) != 0;

    fuzzCase.accounts.resize(in.Byte() % (kMaxAccounts + 1));
    for (AccountPattern &account : fuzzCase.accounts) {
        account.name = in.Text();
        account.domain = in.Text();
        account.sid = in.Sid();
        account.type = SID_NAME_USE(1 + in.Byte() % kSidNameUseCount);
    }

    fuzzCase.messages.resize(in.Byte() % (kMaxMessages + 1));
    for (MessagePattern &message : fuzzCase.messages) {
        message.code = in.Code();
        message.text = in.Text();
    }

    fuzzCase.failures.resize(in.Byte() % (kMaxFailures + 1));
    for (InjectedFailure &failure : fuzzCase.failures) {
        failure.op = FailingOps()[in.Byte() % FailingOps().size()];
        failure.callNumber = 1 + in.Byte() % kMaxCallNumber;
        failure.code = in.Code();
    }

    fuzzCase.result = in.Text();
    fuzzCase.input.core = Core(in.Byte() % unsigned(Core::Count));
    fuzzCase.input.account = in.Byte();
    fuzzCase.input.zeros = in.Byte();
    fuzzCase.input.prefix = in.Text();
    fuzzCase.input.suffix = in.Text();
    return fuzzCase;
}

std::vector<std::uint8_t> Encode(const FuzzCase &fuzzCase)
{
    Writer out;
    out.Byte(fuzzCase.nameButton ? 1 : 0);

    out.Byte(std::uint8_t(fuzzCase.accounts.size()));
    for (const AccountPattern &account : fuzzCase.accounts) {
        out.Text(account.name);
        out.Text(account.domain);
        out.Sid(account.sid);
        out.Byte(std::uint8_t(account.type - 1));
    }

    out.Byte(std::uint8_t(fuzzCase.messages.size()));
    for (const MessagePattern &message : fuzzCase.messages) {
        out.Code(message.code);
        out.Text(message.text);
    }

    out.Byte(std::uint8_t(fuzzCase.failures.size()));
    for (const InjectedFailure &failure : fuzzCase.failures) {
        out.Byte(std::uint8_t(OpIndex(failure.op)));
        out.Byte(std::uint8_t(failure.callNumber - 1));
        out.Code(failure.code);
    }

    out.Text(fuzzCase.result);
    out.Byte(std::uint8_t(fuzzCase.input.core));
    out.Byte(fuzzCase.input.account);
    out.Byte(fuzzCase.input.zeros);
    out.Text(fuzzCase.input.prefix);
    out.Text(fuzzCase.input.suffix);
    return out.bytes();
}

std::wstring MakeText(const TextPattern &pattern, bool nulsAllowed)
{
    std::wstring text;
    if (pattern.units.empty())
        return text;
    for (std::size_t i = 0; i < pattern.length; ++i) {
        wchar_t unit = pattern.units[i % pattern.units.size()];
        text += unit == L'\0' && !nulsAllowed ? L'?' : unit;
    }
    return text;
}

std::wstring MakeSidString(const SidParts &sid)
{
    wchar_t part[32];
    std::swprintf(part, 32, L"S-1-%llu", (unsigned long long)sid.authority);
    std::wstring text = part;
    for (std::uint32_t sub : sid.subAuthorities) {
        std::swprintf(part, 32, L"-%lu", (unsigned long)sub);
        text += part;
    }
    return text;
}

sim::Account MakeAccount(const AccountPattern &pattern)
{
    sim::Account account;
    account.name = MakeText(pattern.name, false);
    account.domain = MakeText(pattern.domain, false);
    account.sid = MakeSidString(pattern.sid);
    account.type = pattern.type;
    return account;
}

namespace {

/* Zeros go in front of the SID string's last number, so that the string
 * still names the same SID. */
std::wstring PadSidString(std::wstring text, std::size_t zeros)
{
    text.insert(text.rfind(L'-') + 1, zeros, L'0');
    return text;
}

std::wstring CoreText(const FuzzCase &fuzzCase)
{
    const InputParts &input = fuzzCase.input;
    if (input.core == Core::None || fuzzCase.accounts.empty())
        return L"";
    sim::Account account = MakeAccount(fuzzCase.accounts[input.account % fuzzCase.accounts.size()]);
    switch (input.core) {
    case Core::Name:
        return account.name;
    case Core::QualifiedName:
        return account.domain + L"\\" + account.name;
    case Core::Sid:
        return PadSidString(account.sid, input.zeros);
    case Core::None:
    case Core::Count:
        break;
    }
    return L"";
}

}  // namespace

std::wstring MakeInput(const FuzzCase &fuzzCase)
{
    return MakeText(fuzzCase.input.prefix, true) + CoreText(fuzzCase) + MakeText(fuzzCase.input.suffix, true);
}

}  // namespace fuzz
