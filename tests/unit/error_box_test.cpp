/* The error box: the system's text for the code, asked for with the flags,
 * language and sizes the program relies on, shown in a box owned by the
 * dialog and released after it; and the code itself when there is no text. */
#include "fixture.h"

#include "error_box.h"

namespace {

/* The system here has no message texts but those each test gives it. */
class ErrorBox : public ProgramTest {
protected:
    void SetUp() override { sim::Reset(); }
};

struct TextCase {
    DWORD code;
    std::wstring text;
};

void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << "code " << c.code;
}

class ErrorBoxWithText : public ErrorBox, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ErrorBoxWithText, ShowsTheSystemTextAsGivenThenReleasesIt)
{
    const TextCase &c = GetParam();
    sim::SetMessageText(c.code, c.text);
    ShowErrorBox(sim::Dialog(), c.code);

    ASSERT_EQ(sim::FormatRequests().size(), 1u);
    const sim::FormatRequest &request = sim::FormatRequests()[0];
    EXPECT_EQ(request.flags, 0x1300u);
    EXPECT_EQ(request.source, nullptr);
    EXPECT_EQ(request.messageId, c.code);
    EXPECT_EQ(request.languageId, 0x0400u);
    EXPECT_EQ(request.minimumSize, 0u);
    EXPECT_EQ(request.arguments, nullptr);

    ASSERT_EQ(sim::Boxes().size(), 1u);
    const sim::Box &box = sim::Boxes()[0];
    EXPECT_EQ(box.owner, sim::Dialog());
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, L"Error");
    EXPECT_EQ(box.type, 0x10u);

    EXPECT_EQ(sim::LoggedOps(), (std::vector<sim::Op>{sim::Op::FormatMessageW, sim::Op::MessageBoxW, sim::Op::LocalFree}))
        << "released after the box is dismissed" << LogText();
    EXPECT_EQ(sim::Log()[2].block, sim::Log()[0].block) << "the block released is the message text";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorBoxWithText,
    ::testing::Values(TextCase{ERROR_ACCESS_DENIED, kAccessDeniedText}, TextCase{ERROR_NONE_MAPPED, kNoneMappedText},
                      TextCase{0, L"The operation completed successfully.\r\n"},
                      TextCase{0xFFFFFFFF, L"A text with no line break"},
                      TextCase{1337, L"  leading blanks, a %1 insert and two line breaks\r\n\r\n"}));

struct NoTextCase {
    DWORD code;
    const wchar_t *shown;
};

void PrintTo(const NoTextCase &c, std::ostream *out)
{
    *out << "code " << c.code;
}

class ErrorBoxWithoutText : public ErrorBox, public ::testing::WithParamInterface<NoTextCase> {};

TEST_P(ErrorBoxWithoutText, ShowsTheCodeInDecimalAndHexAndReleasesNothing)
{
    const NoTextCase &c = GetParam();
    ShowErrorBox(sim::Dialog(), c.code);

    ASSERT_EQ(sim::Boxes().size(), 1u);
    const sim::Box &box = sim::Boxes()[0];
    EXPECT_EQ(box.owner, sim::Dialog());
    EXPECT_EQ(box.text, c.shown);
    EXPECT_EQ(box.caption, L"Error");
    EXPECT_EQ(box.type, 0x10u);
    EXPECT_EQ(sim::CallCount(sim::Op::LocalFree), 0) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorBoxWithoutText,
    ::testing::Values(NoTextCase{1332, L"Error 1332 (0x00000534)"}, NoTextCase{0, L"Error 0 (0x00000000)"},
                      NoTextCase{4294967295u, L"Error 4294967295 (0xFFFFFFFF)"},
                      NoTextCase{0x80070005u, L"Error 2147942405 (0x80070005)"},
                      NoTextCase{0xABCDEFu, L"Error 11259375 (0x00ABCDEF)"}));

/* FormatMessageW failing for a reason of its own ends the same way as a
 * code with no text. */
TEST_F(ErrorBox, FailedFormatMessageShowsTheCode)
{
    sim::FailNext(sim::Op::FormatMessageW, ERROR_NOT_ENOUGH_MEMORY);
    ShowErrorBox(sim::Dialog(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, L"Error 5 (0x00000005)");
    EXPECT_EQ(sim::CallCount(sim::Op::LocalFree), 0);
}

} // namespace
