/* Little-endian reads from a file held in memory. Every read is checked
 * against the end of the data, so a truncated or malformed file makes a check
 * fail with a message instead of reading past the end. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes ReadWholeFile(const std::string &path);

std::uint8_t ReadU8(const Bytes &data, std::size_t offset);
std::uint16_t ReadU16(const Bytes &data, std::size_t offset);
std::uint32_t ReadU32(const Bytes &data, std::size_t offset);
std::uint64_t ReadU64(const Bytes &data, std::size_t offset);

/* A zero-ended 8-bit string starting at offset. */
std::string ReadCString(const Bytes &data, std::size_t offset);
/* A zero-ended UTF-16 string starting at offset; *end receives the offset
 * just past its terminator. */
std::u16string ReadWideString(const Bytes &data, std::size_t offset, std::size_t *end);

/* UTF-16 as printable ASCII, other characters as \uXXXX, for comparisons
 * whose failures print readably. */
std::string Printable(const std::u16string &text);
