#pragma once

#include <QTest>
#include <QtGlobal>

// In CI a missing peer or tool fails the test; elsewhere it skips with the reason.
#define TOOL_REQUIRE(condition, why)                                                               \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(why);                                                                        \
            QSKIP(why);                                                                            \
        }                                                                                          \
    } while (0)
