/* Bounded little-endian reads; see byte_reader.h. */
#include "byte_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Loads a file into memory and decodes integers and strings from it by offset. The wider integer
// reads are built from the narrower ones and the string readers from single-unit reads, so every
// access ends in RequireInside, which throws std::out_of_range.
Bytes ReadWholeFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

static void RequireInside(const Bytes &data, std::size_t offset, std::size_t count)
{
    // Testing the offset first keeps the subtraction from wrapping, and offset + count, which
    // could overflow, is never formed. With 10 bytes, offset 8 and count 4, 2 < 4 throws.
    if (offset > data.size() || data.size() - offset < count)
        throw std::out_of_range("reading " + std::to_string(count) + " bytes at offset " +
                                std::to_string(offset) + " of data " +
                                std::to_string(data.size()) + " bytes long");
}

std::uint8_t ReadU8(const Bytes &data, std::size_t offset)
{
    RequireInside(data, offset, 1);
    return data[offset];
}

std::uint16_t ReadU16(const Bytes &data, std::size_t offset)
{
    RequireInside(data, offset, 2);
    return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

std::uint32_t ReadU32(const Bytes &data, std::size_t offset)
{
    // The cast comes before the shift because a 16-bit value promotes to signed int, where a set
    // top bit would reach the sign.
    return ReadU16(data, offset) | static_cast<std::uint32_t>(ReadU16(data, offset + 2)) << 16;
}

std::uint64_t ReadU64(const Bytes &data, std::size_t offset)
{
    return ReadU32(data, offset) | static_cast<std::uint64_t>(ReadU32(data, offset + 4)) << 32;
}

std::string ReadCString(const Bytes &data, std::size_t offset)
{
    std::string text;
    // A string with no terminator ends in the exception once the offset reaches the end of the
    // data.
    for (std::uint8_t c = ReadU8(data, offset); c != 0; c = ReadU8(data, ++offset))
        text.push_back(static_cast<char>(c));
    return text;
}

std::u16string ReadWideString(const Bytes &data, std::size_t offset, std::size_t *end)
{
    std::u16string text;
    // The offset is a copy, so a caller may pass its own offset variable as end too; that is
    // written only after the terminator is found.
    for (char16_t c = ReadU16(data, offset); c != 0; c = ReadU16(data, offset)) {
        text.push_back(c);
        offset += 2;
    }
    *end = offset + 2;
    return text;
}

std::string Printable(const std::u16string &text)
{
    std::string printable;
    for (char16_t c : text) {
        // The backslash is escaped as well, so that literal text cannot look like an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            printable.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
            printable += escape;
        }
    }
    return printable;
}
