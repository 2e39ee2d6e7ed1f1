/*
 * Helpers shared by the i18n tests: read or write a whole file, encode text with a named codec,
 * and locate the shipped language.dat under KVELLIS_SOURCE_DIR. A failed step is reported as a
 * gtest failure.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <gtest/gtest.h>

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    /* An ASSERT in a void helper returns only from this helper, so the calling test goes on after
       a failed write. */
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray encode(const char* codec, const QString& text)
{
    QStringEncoder e(codec);
    EXPECT_TRUE(e.isValid()) << codec;
    QByteArray out = e.encode(text);
    EXPECT_FALSE(e.hasError()) << codec;
    return out;
}

inline QString shippedLanguageFile()
{
    return QStringLiteral(KVELLIS_SOURCE_DIR "/resources/language.dat");
}

inline std::string s(const QString& t)
{
    return t.toStdString();
}
