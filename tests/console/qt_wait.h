// Waiting for the event loop in GoogleTest tests. Qt's QTRY_ macros return
// from the test body on a time-out without failing it, so the console tests
// wait with these instead.
#pragma once

#include <QtTest/QTest>
#include <gtest/gtest.h>

// Processes events until cond holds; a test failure when timeoutMs passes first.
#define EXPECT_EVENTUALLY(cond, timeoutMs) \
  EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, timeoutMs)) << "waited for: " #cond
#define ASSERT_EVENTUALLY(cond, timeoutMs) \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, timeoutMs)) << "waited for: " #cond
