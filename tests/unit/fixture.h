/* What every unit test of the program shares: a fresh simulated platform
 * with the system's message texts for the codes the tests provoke, the
 * outcome of a command as the user sees it, and at the end of each test the
 * check that the program broke no rule of the platform. */
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shown.h"
#include "simulation.h"
#include "table_rows.h"

/* The system's English texts, as Windows gives them, line break included. */
inline const std::wstring kAccessDeniedText = L"Access is denied.\r\n";
inline const std::wstring kNotEnoughMemoryText =
    L"Not enough memory resources are available to process this command.\r\n";
inline const std::wstring kBufferTooSmallText = L"The data area passed to a system call is too small.\r\n";
inline const std::wstring kNoneMappedText = L"No mapping between account names and security IDs was done.\r\n";
inline const std::wstring kInvalidSidText = L"The security ID structure is invalid.\r\n";

/* A code that the system has no text for, and the box's text for it,
 * written out on purpose rather than made by the program's format: the
 * tests hold the program to it. */
constexpr DWORD kCodeWithoutText = 1789;
inline const std::wstring kCodeWithoutTextShown = L"Error 1789 (0x000006FD)";

/* What the result field holds before a command: longer than any result the
 * tests expect, so that a tail left of it would show. */
inline const std::wstring kEarlierResult =
    L"an earlier result, longer than any that these tests compose, so that a tail would show";

/* A failure put into the platform: the next call of op fails with code. */
struct Injected {
    sim::Op op;
    DWORD code;
};

/* What a command leaves for the user: the result field's text, the error
 * box's text if one was shown, and the blocks the platform handed out that
 * are still live. */
struct Outcome {
    std::wstring result;
    std::optional<std::wstring> box = std::nullopt;
    std::size_t blocksLeft = 0;
};

/* Accounts that the translations' tables share. */
inline const wchar_t kAliceSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
inline const sim::Account kAlice{L"alice", L"HOME", kAliceSid, SidTypeUser};
inline const sim::Account kSystem{L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", SidTypeWellKnownGroup};
inline const sim::Account kEveryone{L"Everyone", L"", L"S-1-1-0", SidTypeWellKnownGroup};

/* One press of a button: the accounts the system knows, what is typed, and
 * a failure put into the platform, with what the user must see then. */
struct TranslationRow {
    RowSite site;
    const char *what;
    std::vector<sim::Account> accounts;
    std::wstring input;
    std::optional<Injected> failure;
    Outcome expected;
};

inline void PrintTo(const TranslationRow &row, std::ostream *out)
{
    *out << row.what;
}

/* A row's description as a test name: its words run together, each with a
 * capital, and anything but letters and digits left out. */
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const
    {
        std::string name;
        bool wordStart = true;
        for (const char *c = info.param.what; *c != '\0'; ++c) {
            if (*c == '\'')
                continue;
            if (!std::isalnum(static_cast<unsigned char>(*c))) {
                wordStart = true;
                continue;
            }
            name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            wordStart = false;
        }
        return name;
    }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        sim::SetMessageText(ERROR_ACCESS_DENIED, kAccessDeniedText);
        sim::SetMessageText(ERROR_NOT_ENOUGH_MEMORY, kNotEnoughMemoryText);
        sim::SetMessageText(ERROR_INSUFFICIENT_BUFFER, kBufferTooSmallText);
        sim::SetMessageText(ERROR_NONE_MAPPED, kNoneMappedText);
        sim::SetMessageText(ERROR_INVALID_SID, kInvalidSidText);
    }

    void TearDown() override
    {
        EXPECT_EQ(sim::Violations(), std::vector<std::string>()) << "rules of the platform broken" << LogText();
        sim::Reset();
    }

    /* The input field stays as typed, and the rest is as expected: a box is
     * the one error box, modal to the dialog. */
    static void ExpectOutcome(const std::wstring &input, const Outcome &expected)
    {
        EXPECT_EQ(sim::Text(IDC_INPUT), input) << "the input field changed";
        EXPECT_EQ(sim::Text(IDC_RESULT), expected.result) << "result field" << LogText();
        const std::vector<sim::Box> &boxes = sim::Boxes();
        if (expected.box) {
            ASSERT_EQ(boxes.size(), 1u) << LogText();
            EXPECT_EQ(boxes[0].text, *expected.box) << "error box text" << LogText();
            EXPECT_EQ(boxes[0].caption, L"Error");
            EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR) << "one OK button and the error icon";
            EXPECT_FALSE(boxes[0].dialogEnabled) << "the dialog took input while the box was up";
        } else {
            EXPECT_TRUE(boxes.empty()) << "an error box " << Shown(boxes[0].text) << LogText();
        }
        EXPECT_EQ(sim::LiveBlocks(), expected.blocksLeft) << "blocks left live" << LogText();
    }

    static void Inject(const std::optional<Injected> &failure)
    {
        if (failure)
            sim::FailNext(failure->op, failure->code);
    }

    /* Sets up the row, runs the translation behind the button, and checks
     * what the user sees. */
    static void Press(const TranslationRow &row, void (*translate)(HWND dialog))
    {
        TRACE_ROW(row.site, row.what);
        for (const sim::Account &account : row.accounts)
            sim::AddAccount(account);
        sim::SetText(IDC_INPUT, row.input);
        sim::SetText(IDC_RESULT, kEarlierResult);
        Inject(row.failure);
        translate(sim::Dialog());
        ExpectOutcome(row.input, row.expected);
    }

    static std::string LogText()
    {
        std::ostringstream out;
        out << "\ncalls:";
        for (const sim::Call &call : sim::Log())
            out << "\n  " << call;
        return out.str();
    }
};

class TranslationTest : public ProgramTest, public ::testing::WithParamInterface<TranslationRow> {};
