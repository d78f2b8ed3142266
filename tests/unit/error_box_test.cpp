/* The error box, as a table: the code, the text the system has for it, and
 * a failure put into the platform, against the box the user sees. */
#include "fixture.h"

#include "error_box.h"

namespace {

struct Row {
    RowSite site;
    const char *what;
    DWORD code;
    std::optional<std::wstring> systemText;
    std::optional<Injected> failure;
    std::optional<std::wstring> box;
    /* A text in the thread's language, when it is not the user's. */
    std::optional<std::wstring> threadText = std::nullopt;
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.what;
}

const Row kRows[] = {
    {ROW_SITE, "the system's text as given", ERROR_ACCESS_DENIED, kAccessDeniedText, {}, kAccessDeniedText},
    {ROW_SITE,
     "a text for code 0",
     0,
     L"The operation completed successfully.\r\n",
     {},
     L"The operation completed successfully.\r\n"},
    {ROW_SITE, "a text with no line break", 0xFFFFFFFF, L"A text with no line break", {}, L"A text with no line break"},
    /* An insert left as it is, and nothing trimmed. */
    {ROW_SITE,
     "a text with an insert",
     ERROR_INVALID_SID,
     L"  leading blanks, a %1 insert and two line breaks\r\n\r\n",
     {},
     L"  leading blanks, a %1 insert and two line breaks\r\n\r\n"},
    {ROW_SITE,
     "the user's language, not the thread's",
     ERROR_ACCESS_DENIED,
     kAccessDeniedText,
     {},
     kAccessDeniedText,
     L"Zugriff verweigert\r\n"},
    {ROW_SITE, "no text", ERROR_NONE_MAPPED, {}, {}, L"Error 1332 (0x00000534)"},
    {ROW_SITE, "no text for code 0", 0, {}, {}, L"Error 0 (0x00000000)"},
    {ROW_SITE, "no text for the largest code", 0xFFFFFFFF, {}, {}, L"Error 4294967295 (0xFFFFFFFF)"},
    {ROW_SITE, "no text for an HRESULT", 0x80070005, {}, {}, L"Error 2147942405 (0x80070005)"},
    {ROW_SITE, "FormatMessageW failing", ERROR_ACCESS_DENIED, kAccessDeniedText,
     Injected{sim::Op::FormatMessageW, ERROR_NOT_ENOUGH_MEMORY}, L"Error 5 (0x00000005)"},
    /* Its result is ignored, and the text released all the same. */
    {ROW_SITE,
     "MessageBoxW failing",
     ERROR_ACCESS_DENIED,
     kAccessDeniedText,
     Injected{sim::Op::MessageBoxW, ERROR_NOT_ENOUGH_MEMORY},
     {}},
};

/* The system here has no message texts but the row's. */
class ErrorBox : public ProgramTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override { sim::Reset(); }
};

TEST_P(ErrorBox, ShowsTheSystemTextOrTheCode)
{
    const Row &row = GetParam();
    TRACE_ROW(row.site, row.what);
    if (row.systemText)
        sim::SetMessageText(row.code, *row.systemText);
    if (row.threadText)
        sim::SetThreadLanguageText(row.code, *row.threadText);
    sim::SetText(IDC_INPUT, L"typed");
    sim::SetText(IDC_RESULT, kEarlierResult);
    Inject(row.failure);

    ShowErrorBox(sim::Dialog(), row.code);

    ExpectOutcome(L"typed", {kEarlierResult, row.box});
}

INSTANTIATE_TEST_SUITE_P(Rows, ErrorBox, ::testing::ValuesIn(kRows), RowName());

}  // namespace
