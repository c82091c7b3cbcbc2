#pragma once
// QTest's checks report into QTest's own log, which GoogleTest never reads: outside QTest::qExec a
// failing QTRY_COMPARE only ends the test function early, and the test passes. These versions
// wait in the same way (the event loop keeps running) and fail the GoogleTest test instead.

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Readable QStrings in GoogleTest's failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline constexpr int kQtCheckTimeoutMs = 5000;

#undef QVERIFY
#undef QCOMPARE
#undef QTRY_VERIFY
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT

#define QVERIFY(expr) ASSERT_TRUE(expr)
#define QCOMPARE(actual, expected) ASSERT_EQ(actual, expected)
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(expr); }, timeout)) << #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kQtCheckTimeoutMs)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                           \
    do {                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, timeout);        \
        ASSERT_EQ(actual, expected);                                                   \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, kQtCheckTimeoutMs)
