/* Input at and past the program's limits (../dialog_answers.h): the
 * program cuts what it reads, and goes on working. */
#include "cases.h"
#include "dialog_answers.h"
#include "dialog_checks.h"
#include "resource.h"

/* What a case types: HEAD, zeros, LAST, to LENGTH characters, then TAIL
 * and REPEATS times REPEATED. */
typedef struct {
    int button;
    const wchar_t *head;
    const wchar_t *last;
    int length;
    const wchar_t *tail;
    wchar_t repeated;
    int repeats;
    const wchar_t *result;
    const Failure *failure;
} LongInput;

static int Append(wchar_t *text, int used, const wchar_t *piece)
{
    for (; *piece != L'\0' && used < TEXT_CAPACITY - 1; ++piece)
        text[used++] = *piece;
    return used;
}

static int TextLength(const wchar_t *text)
{
    int length = 0;
    while (text[length] != L'\0')
        ++length;
    return length;
}

/* The dialog shows the answer to what the program reads of the input, which
 * must be past the button's limit, and still works afterwards. */
static void ExpectCut(CaseRun *run, const void *data, const wchar_t *exe)
{
    const LongInput *row = data;
    wchar_t input[TEXT_CAPACITY];
    int used = Append(input, 0, row->head);
    while (used < row->length - TextLength(row->last) && used < TEXT_CAPACITY - 1)
        input[used++] = L'0';
    used = Append(input, used, row->last);
    used = Append(input, used, row->tail);
    for (int i = 0; i < row->repeats && used < TEXT_CAPACITY - 1; ++i)
        input[used++] = row->repeated;
    input[used] = L'\0';
    if (!Expect(run, used < TEXT_CAPACITY - 1 && used > (row->button == IDC_SID ? NAME_LIMIT : SID_LIMIT),
                "the input is not past the limit, or does not fit"))
        return;
    Answer answer = row->failure != NULL ? FailsWith(row->failure) : Shows(row->result);
    Varnel app;
    if (OpenVarnel(run, exe, &app) && ExpectLookup(run, &app, row->button, input, answer, ClickOk))
        ExpectLookup(run, &app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"), ClickOk);
    CloseVarnel(&app);
}

int LimitCases(Case *table, int capacity)
{
    static const struct {
        const char *name;
        Site row;
        LongInput input;
    } rows[] = {
        /* A SID that fills the limit, followed by more: what the limit holds
         * converts, where the whole text is no SID. */
        {"sid.padding-after-255",
         ROW_SITE,
         {IDC_NAME, L"S-1-5-", L"18", SID_LIMIT, L"-1-2-garbage", L'x', 100, L"NT AUTHORITY\\SYSTEM", NULL}},
        /* A SID one character past the limit loses its last digit: S-1-5-18
         * is read as S-1-5-1. */
        {"sid.cut-inside",
         ROW_SITE,
         {IDC_NAME, L"S-1-5-", L"18", SID_LIMIT + 1, L"", L'x', 0, L"NT AUTHORITY\\DIALUP", NULL}},
        /* No name as long as the limit resolves, so a name's cut does not
         * show in the answer: the dialog must still fail on it as on any
         * unknown name. */
        {"name.past-511", ROW_SITE, {IDC_SID, L"", L"", 0, L"", L'a', NAME_LIMIT + 89, NULL, &noneMapped}},
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, ExpectCut, &rows[i].input, NULL});
    return count;
}
