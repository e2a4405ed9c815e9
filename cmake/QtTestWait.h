#pragma once
// Waits for a state in GoogleTest cases of the Qt folders. QtTest's QTRY_* macros report a
// timeout only to a QTest run: inside a GoogleTest case they just return, and the case passes.
// These handle events (deferred deletes included) until the condition holds or the time is up,
// then assert it, so a wait that runs out fails the case.
#include <QDeadlineTimer>
#include <QTest>
#include <gtest/gtest.h>

#define QG_TRY_VERIFY(expr, timeoutMs)                                                   \
    do {                                                                                 \
        QDeadlineTimer qgDeadline_(timeoutMs);                                           \
        while (!(expr) && !qgDeadline_.hasExpired())                                     \
            QTest::qWait(5);                                                             \
        ASSERT_TRUE(expr) << #expr << " still false after " << (timeoutMs) << " ms";     \
    } while (0)

#define QG_TRY_COMPARE(actual, expected, timeoutMs)                                      \
    do {                                                                                 \
        QDeadlineTimer qgDeadline_(timeoutMs);                                           \
        while (!((actual) == (expected)) && !qgDeadline_.hasExpired())                   \
            QTest::qWait(5);                                                             \
        ASSERT_EQ(actual, expected) << "after " << (timeoutMs) << " ms";                 \
    } while (0)
