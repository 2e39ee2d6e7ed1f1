#pragma once

#include "PostgresServer.h"

#include <gtest/gtest.h>

/// Skips the test when PostgreSQL cannot run here, saying why.
#define KV_NEED_POSTGRES(server)                                                          \
    PostgresServer* server = PostgresServer::shared();                                    \
    if (!server)                                                                          \
        GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::why().toStdString()

inline std::string s(const QString& text)
{
    return text.toStdString();
}
