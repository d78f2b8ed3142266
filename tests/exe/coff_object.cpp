/* The COFF object reader; see coff_object.h. */
#include "coff_object.h"

#include <cctype>
#include <stdexcept>

namespace coff {

namespace {

constexpr std::size_t kSymbolSize = 18;
constexpr std::uint8_t kClassExternal = 2;
constexpr std::uint8_t kClassWeakExternal = 105;

/* An 8-byte short name, or, when its first four bytes are zero, an offset
 * into the string table that follows the symbol table. */
std::string ReadSymbolName(const Bytes &data, std::size_t symbol, std::size_t stringTable)
{
    if (ReadU32(data, symbol) == 0)
        return ReadCString(data, stringTable + ReadU32(data, symbol + 4));
    std::string name;
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint8_t c = ReadU8(data, symbol + i);
        if (c == 0)
            break;
        name.push_back(static_cast<char>(c));
    }
    return name;
}

} // namespace

ObjectSymbols ReadObjectSymbols(const std::string &path)
{
    Bytes data = ReadWholeFile(path);
    ObjectSymbols symbols;
    symbols.header = pe::ReadFileHeader(data, 0);
    if (symbols.header.machine != pe::kMachineI386 && symbols.header.machine != pe::kMachineAmd64)
        throw std::runtime_error(path + " is not an x86 or x64 COFF object (machine " +
                                 std::to_string(symbols.header.machine) + ")");

    std::size_t table = symbols.header.symbolTableOffset;
    std::size_t stringTable = table + kSymbolSize * std::size_t{symbols.header.symbolCount};
    for (std::size_t i = 0; i < symbols.header.symbolCount; ++i) {
        std::size_t symbol = table + kSymbolSize * i;
        auto section = static_cast<std::int16_t>(ReadU16(data, symbol + 12));
        std::uint8_t storageClass = ReadU8(data, symbol + 16);
        if (storageClass == kClassExternal || storageClass == kClassWeakExternal) {
            std::string name = ReadSymbolName(data, symbol, stringTable);
            /* Section 0 with a non-zero value is a common block, which the
             * linker allocates: it counts as defined here. */
            bool isUndefined = section == 0 && ReadU32(data, symbol + 8) == 0;
            (isUndefined ? symbols.undefined : symbols.defined).push_back(name);
        }
        /* Auxiliary records follow their symbol and are not symbols. */
        i += ReadU8(data, symbol + 17);
    }
    return symbols;
}

std::string SourceName(const std::string &symbol, std::uint16_t machine)
{
    std::string name = symbol;
    const std::string importPrefix = "__imp_";
    if (name.compare(0, importPrefix.size(), importPrefix) == 0)
        name.erase(0, importPrefix.size());
    if (machine != pe::kMachineI386)
        return name;
    if (!name.empty() && name[0] == '_')
        name.erase(0, 1);
    std::size_t at = name.rfind('@');
    if (at != std::string::npos && at + 1 < name.size()) {
        bool digitsOnly = true;
        for (std::size_t i = at + 1; i < name.size(); ++i)
            digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(name[i]));
        if (digitsOnly)
            name.erase(at);
    }
    return name;
}

} // namespace coff
