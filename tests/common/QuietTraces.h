#pragma once

#include "log/DebugOutput.h"

#include <gtest/gtest.h>

/// Keeps the many debug traces (frames, link steps) out of a test program's
/// output; tests that read traces install their own sink on top.
class QuietTraces : public ::testing::Environment {
public:
    void SetUp() override { m_previous = setDebugOutputSink([](const QString&) {}); }
    void TearDown() override { setDebugOutputSink(std::move(m_previous)); }

private:
    DebugOutputSink m_previous;
};

/// Including this header quiets the traces of the whole test program, once.
inline const ::testing::Environment* const g_quietTraces = ::testing::AddGlobalTestEnvironment(new QuietTraces);
