/* What every unit test of the program shares: a fresh simulated platform,
 * the system's message texts for the codes the tests provoke, and at the end
 * of each test the check that the program released every block it was given
 * and broke no rule of the platform. */
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "simulation.h"

/* The system's English texts, as Windows gives them, line break included. */
inline const std::wstring kAccessDeniedText = L"Access is denied.\r\n";
inline const std::wstring kNotEnoughMemoryText =
    L"Not enough memory resources are available to process this command.\r\n";
inline const std::wstring kBufferTooSmallText = L"The data area passed to a system call is too small.\r\n";
inline const std::wstring kNoneMappedText = L"No mapping between account names and security IDs was done.\r\n";
inline const std::wstring kInvalidSidText = L"The security ID structure is invalid.\r\n";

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
        EXPECT_EQ(sim::LiveBlocks(), 0u) << "blocks that the program did not release";
        EXPECT_EQ(sim::Violations(), std::vector<std::string>()) << "rules of the platform broken";
        EXPECT_EQ(WritesTo(sim::kInputId), 0) << "the program wrote to the input field";
        sim::Reset();
    }

    static int WritesTo(int id)
    {
        int writes = 0;
        for (const sim::Call &call : sim::Calls(sim::Op::SetWindowTextW)) {
            if (call.window == sim::Control(id))
                ++writes;
        }
        return writes;
    }

    /* The position in the log of the n-th call (from 1) of an operation, or -1. */
    static int IndexOf(sim::Op op, int n = 1)
    {
        const std::vector<sim::Call> &log = sim::Log();
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].op == op && --n == 0)
                return (int)i;
        }
        return -1;
    }

    static std::vector<sim::Op> OpsFrom(int index)
    {
        std::vector<sim::Op> ops = sim::LoggedOps();
        return std::vector<sim::Op>(ops.begin() + index, ops.end());
    }

    static std::string LogText()
    {
        std::ostringstream out;
        for (const sim::Call &call : sim::Log())
            out << "\n  " << call;
        return out.str();
    }
};
