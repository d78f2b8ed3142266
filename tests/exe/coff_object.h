/* A reader of the external symbols of a COFF object file (x86 or x64), as
 * MinGW's compiler writes them for the program's sources. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace coff {

struct ObjectSymbols {
    pe::FileHeader header;
    std::vector<std::string> defined;
    std::vector<std::string> undefined;
};

ObjectSymbols ReadObjectSymbols(const std::string &path);

/* The name as the source spells it: without the import thunk's "__imp_",
 * and on x86 without the leading underscore and a stdcall "@bytes" suffix. */
std::string SourceName(const std::string &symbol, std::uint16_t machine);

} // namespace coff
