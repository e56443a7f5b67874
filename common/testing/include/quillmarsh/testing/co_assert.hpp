#pragma once

#include <gtest/gtest.h>

// ASSERT_* returns, which a coroutine cannot: this one co_returns.
#define CO_ASSERT_TRUE(condition)                          \
    if (!(condition)) {                                    \
        ADD_FAILURE() << "expected true: " #condition;     \
        co_return;                                         \
    }
#define CO_ASSERT_FALSE(condition) CO_ASSERT_TRUE(!(condition))
