/* Writes the fuzzer's seed corpus: a handful of cases, each a path that the
 * fuzzer would be slow to find from nothing. The build runs it, so that the
 * seeds always follow the byte layout in fuzz_case.cpp:
 *
 *   varnel_fuzz_seeds DIRECTORY */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "translate.h"

namespace {

using fuzz::Core;
using fuzz::FuzzCase;
using fuzz::TextPattern;

TextPattern Text(const std::wstring &pattern, std::size_t length)
{
    TextPattern text;
    text.length = std::uint16_t(length);
    text.units.assign(pattern.begin(), pattern.end());
    return text;
}

TextPattern Text(const std::wstring &text)
{
    return Text(text, text.size());
}

fuzz::AccountPattern Account(const TextPattern &name, const TextPattern &domain,
                             std::vector<std::uint32_t> subAuthorities)
{
    fuzz::AccountPattern account;
    account.name = name;
    account.domain = domain;
    account.sid.authority = 5;
    account.sid.subAuthorities = std::move(subAuthorities);
    return account;
}

FuzzCase Case(bool nameButton, std::vector<fuzz::AccountPattern> accounts, Core core)
{
    FuzzCase fuzzCase;
    fuzzCase.nameButton = nameButton;
    fuzzCase.accounts = std::move(accounts);
    fuzzCase.messages = {{ERROR_NONE_MAPPED, Text(L"No mapping was done.\r\n")},
                         {ERROR_INSUFFICIENT_BUFFER, Text(L"The data area is too small.\r\n")}};
    fuzzCase.result = Text(L"earlier result");
    fuzzCase.input.core = core;
    return fuzzCase;
}

std::vector<std::pair<const char *, FuzzCase>> Seeds()
{
    const fuzz::AccountPattern alice = Account(Text(L"alice"), Text(L"VARNEL"), {21, 1, 2, 3, 1001});
    std::vector<std::pair<const char *, FuzzCase>> seeds;

    seeds.push_back({"name-to-sid", Case(false, {alice}, Core::QualifiedName)});

    /* The longest name that the input holds, then more that it cuts off. */
    FuzzCase cut = Case(false, {Account(Text(L"n", NAME_INPUT_CAPACITY - 1), Text(L"D"), {21, 7})}, Core::Name);
    cut.input.suffix = Text(L"x", 40);
    seeds.push_back({"name-to-sid-cut", cut});

    /* The longest domain and name that the buffers hold. */
    const std::size_t longest = ACCOUNT_TEXT_CAPACITY - 1;
    seeds.push_back(
        {"sid-to-name-longest", Case(true, {Account(Text(L"n", longest), Text(L"d", longest), {32, 544})}, Core::Sid)});

    /* One character more than the name buffer holds. */
    seeds.push_back(
        {"sid-to-name-too-long", Case(true, {Account(Text(L"n", longest + 1), Text(L""), {21, 9})}, Core::Sid)});

    /* Zeros push alice's SID string one past what the input holds, which
     * cuts it to bob's. */
    FuzzCase padded = Case(true, {alice, Account(Text(L"bob"), Text(L""), {21, 1, 2, 3, 100})}, Core::Sid);
    padded.input.zeros = std::uint8_t(SID_INPUT_CAPACITY - fuzz::MakeSidString(alice.sid).size());
    seeds.push_back({"sid-to-name-padded", padded});

    /* The conversion fails with a code that has no text. */
    FuzzCase failing = Case(false, {alice}, Core::Name);
    failing.failures = {{sim::Op::ConvertSidToStringSidW, 1, 8}};
    seeds.push_back({"name-to-sid-failing", failing});

    /* The lookup fails, and the SID's release fails too. */
    FuzzCase lookupFails = Case(true, {alice}, Core::Sid);
    lookupFails.failures = {{sim::Op::LookupAccountSidW, 1, 1722}, {sim::Op::LocalFree, 2, 6}};
    seeds.push_back({"sid-to-name-failing", lookupFails});

    /* Lone surrogates, a zero and other odd units. */
    FuzzCase odd = Case(true, {alice}, Core::None);
    odd.input.prefix = Text(std::wstring{L'S', L'-', 0xD800, L'1', 0xDFFF, L'\0', L'\t', 0xFFFF}, 300);
    seeds.push_back({"odd-units", odd});

    return seeds;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    for (const auto &[name, fuzzCase] : Seeds()) {
        std::vector<std::uint8_t> bytes = fuzz::Encode(fuzzCase);
        /* A seed that the fuzzer would read differently is a layout mistake. */
        if (fuzz::Encode(fuzz::Decode(bytes.data(), bytes.size())) != bytes) {
            std::fprintf(stderr, "%s: seed %s does not decode to itself\n", argv[0], name);
            return 1;
        }
        std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
