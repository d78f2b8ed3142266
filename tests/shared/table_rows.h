/* Where a row of a gtest table is written, so that a failing row names its
 * own line and name, and not only the line of the shared check that failed:
 * a row starts with ROW_SITE, and the test that runs it opens TRACE_ROW
 * with it, which is gtest's SCOPED_TRACE made at the row's site. */
#pragma once

#include <gtest/gtest.h>

struct RowSite {
    const char *file;
    int line;
};
#define ROW_SITE (RowSite{__FILE__, __LINE__})

#define TRACE_ROW(site, name) const ::testing::ScopedTrace rowTrace((site).file, (site).line, (name))
