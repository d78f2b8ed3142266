/* The lines by which the driver reports its cases (main.cpp), which the
 * Windows kit's runner reads (kit/run_tests.cpp). self_test.sh keeps its
 * own copy of them on purpose: it is the oracle of what the driver prints. */
#pragma once

/* A case's first line: this mark, then the case's name. */
const char caseStartMark[] = "[ RUN  ] ";

enum class Outcome { passed, failed, skipped };

/* A case's last line: the mark of its outcome, its name, then " (N ms)";
 * each mark with the outcome's word in the results, in Outcome's order. */
struct OutcomeMark {
    const char *mark;
    const char *word;
};
const OutcomeMark outcomeMarks[] = {{"[  OK  ] ", "OK"}, {"[ FAIL ] ", "FAIL"}, {"[ SKIP ] ", "SKIP"}};

/* In a skipped case, the line before its last, indented: this mark, then
 * why it was skipped. */
const char skipReasonMark[] = "skipped: ";
