/* A reader of Windows PE images (PE32 and PE32+): the headers, the section
 * table, and the import, resource and base relocation directories. It reads
 * only what the checks look at, and throws on anything malformed. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_reader.h"

namespace pe {

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;

constexpr std::uint16_t kFileRelocsStripped = 0x0001;

constexpr std::uint16_t kSubsystemWindowsGui = 2;

constexpr std::uint16_t kDllHighEntropyVa = 0x0020;
constexpr std::uint16_t kDllDynamicBase = 0x0040;
constexpr std::uint16_t kDllNxCompat = 0x0100;
constexpr std::uint16_t kDllNoSeh = 0x0400;

constexpr std::uint32_t kSectionExecute = 0x20000000;
constexpr std::uint32_t kSectionWrite = 0x80000000;

enum DirectoryIndex {
    kImportDirectory = 1,
    kResourceDirectory = 2,
    kBaseRelocationDirectory = 5,
    kDebugDirectory = 6,
};

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct Section {
    std::string name;
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t characteristics = 0;
};

/* The COFF file header; shared by images and object files. */
struct FileHeader {
    std::uint16_t machine = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t symbolTableOffset = 0;
    std::uint32_t symbolCount = 0;
    std::uint16_t optionalHeaderSize = 0;
    std::uint16_t characteristics = 0;
};

FileHeader ReadFileHeader(const Bytes &data, std::size_t offset);
std::vector<Section> ReadSectionTable(const Bytes &data, std::size_t offset, std::uint16_t count);

struct Image {
    Bytes bytes;
    FileHeader header;
    bool isPe32Plus = false;
    std::uint16_t subsystem = 0;
    std::uint16_t dllCharacteristics = 0;
    std::vector<DataDirectory> directories;
    std::vector<Section> sections;
};

Image ReadImage(const std::string &path);

/* The directory, or an empty one when the image has fewer directories. */
DataDirectory Directory(const Image &image, DirectoryIndex index);
std::size_t RvaToOffset(const Image &image, std::uint32_t rva);

struct Import {
    std::string dll;
    std::string function; /* empty when imported by ordinal */
    std::uint16_t ordinal = 0;
};

std::vector<Import> ReadImports(const Image &image);

/* A resource type, name or language: an integer id or a string. */
struct ResourceKey {
    bool isId = true;
    std::uint16_t id = 0;
    std::u16string name;
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    ResourceKey language;
    std::uint32_t dataRva = 0;
    std::uint32_t size = 0;
};

/* Every leaf of the resource tree, in the tree's order. */
std::vector<Resource> ReadResources(const Image &image);
Bytes ResourceData(const Image &image, const Resource &resource);

/* The fixups in the base relocation directory, padding entries not counted. */
std::size_t CountBaseRelocations(const Image &image);

std::string Describe(const ResourceKey &key);

} // namespace pe
