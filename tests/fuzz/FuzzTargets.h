#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

/// The readers of outside input, each as one function that takes arbitrary
/// bytes. A finding is a crash, a sanitizer report, a hang or an abort() on a
/// broken promise; a refusal with a message is the expected answer to garbage.
/// Shared by the libFuzzer programs and the replay test of tests/data/fuzz/.
namespace fuzz {

using Target = void (*)(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
    const char* name; ///< also the folder of its inputs under tests/data/fuzz/
    Target run;
};

/// Every target, by name.
std::span<const NamedTarget> targets();

/// Sets up what every target needs once per process (a Qt application object,
/// quiet traces). Idempotent.
void initialize(int* argc, char*** argv);

void templateFile(const std::uint8_t* data, std::size_t size);
void languageFile(const std::uint8_t* data, std::size_t size);
void catalog(const std::uint8_t* data, std::size_t size);
void linkFrames(const std::uint8_t* data, std::size_t size);
void updateReply(const std::uint8_t* data, std::size_t size);
void templateRecords(const std::uint8_t* data, std::size_t size);
void listCsv(const std::uint8_t* data, std::size_t size);
void listXlsx(const std::uint8_t* data, std::size_t size);
void listOds(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
