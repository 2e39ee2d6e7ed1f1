#pragma once

#include <span>

/// One row of the built-in string table: the key, the English default and the
/// Simplified Chinese text. The Chinese column is the reference for section
/// [2052] of the shipped language.dat (a test keeps the two equal); at run time
/// translations come only from the file.
struct StringTableRow {
    const char* key;
    const char16_t* english;
    const char16_t* chinese;
};

/// All rows in registration order: the earlier rows, then the later ones.
std::span<const StringTableRow> stringTableRows();
/// The two halves of the table, kept in two files.
std::span<const StringTableRow> earlierStringTableRows();
std::span<const StringTableRow> laterStringTableRows();

/// The number of leading rows that hold the core texts (menus, captions, link and
/// update messages); rows for later features follow them.
inline constexpr int kCoreStringTableRowCount = 105;
