#pragma once
// Waiting on the event loop in GoogleTest tests. QtTest's QTRY_* macros only
// return from the test when they time out, which GoogleTest counts as a pass;
// these fail the test instead.
#include <QTest>

#include <gtest/gtest.h>

/// Processes events until `cond` holds; fails the test (and returns) when it
/// does not within `ms` milliseconds.
#define KV_WAIT_TRUE(cond, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << "waited " << (ms) << " ms for: " #cond

/// Processes events until `actual` equals `expected` (at most `ms`
/// milliseconds), then asserts it, showing both when they differ.
#define KV_WAIT_EQ(actual, expected, ms)                                 \
    do {                                                                 \
        QTest::qWaitFor([&] { return (actual) == (expected); }, ms);     \
        ASSERT_EQ(actual, expected) << "after waiting " << (ms) << " ms"; \
    } while (false)
