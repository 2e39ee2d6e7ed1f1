#pragma once

#include "PostgresServer.h"

#include <QString>

#include <ostream>

#include <gtest/gtest.h>

/// Skips the test when PostgreSQL cannot run here, saying why.
#define KV_NEED_POSTGRES(server)                                                          \
    PostgresServer* server = PostgresServer::shared();                                    \
    if (!server)                                                                          \
        GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::why().toStdString()

QT_BEGIN_NAMESPACE
/// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

inline std::string s(const QString& text)
{
    return text.toStdString();
}
