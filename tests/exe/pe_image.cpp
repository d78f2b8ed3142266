/* The PE reader; see pe_image.h. Offsets are those of the PE format's own
 * structures, named where they are read. */
#include "pe_image.h"

#include <stdexcept>

namespace pe {

namespace {

constexpr std::uint16_t kDosSignature = 0x5A4D;     /* "MZ" */
constexpr std::uint32_t kPeSignature = 0x00004550;  /* "PE\0\0" */
constexpr std::uint16_t kPe32Magic = 0x010B;
constexpr std::uint16_t kPe32PlusMagic = 0x020B;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
// In both halves of a resource directory entry this bit selects the meaning of the other 31: a
// string name rather than an id, and a subdirectory rather than data.
constexpr std::uint32_t kHighBit = 0x80000000;

// The field is eight bytes padded with zeros. ".text" ends at its sixth byte, but a name of
// exactly eight characters has no terminator, so the loop's bound has to end it.
std::string ReadSectionName(const Bytes &data, std::size_t offset)
{
    std::string name;
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint8_t c = ReadU8(data, offset + i);
        if (c == 0)
            break;
        name.push_back(static_cast<char>(c));
    }
    return name;
}

/* A resource directory entry's name: an id, or an offset (from the start of
 * the resource directory) of a counted UTF-16 string. */
ResourceKey ReadResourceKey(const Bytes &data, std::size_t base, std::uint32_t field)
{
    ResourceKey key;
    if ((field & kHighBit) == 0) {
        if (field > 0xFFFF)
            throw std::runtime_error("resource id " + std::to_string(field) + " is out of range");
        key.id = static_cast<std::uint16_t>(field);
        return key;
    }
    key.isId = false;
    // A field of 0x80000120 places the string at base + 0x120. Its first two bytes count UTF-16
    // units, not bytes, and the units follow without a terminator.
    std::size_t offset = base + (field & ~kHighBit);
    std::uint16_t length = ReadU16(data, offset);
    for (std::uint16_t i = 0; i < length; ++i)
        key.name.push_back(ReadU16(data, offset + 2 + 2 * std::size_t{i}));
    return key;
}

// The target has two meanings: another directory when isSubdirectory is set, otherwise the entry
// that describes the resource's data.
struct DirectoryEntry {
    ResourceKey key;
    bool isSubdirectory = false;
    std::size_t target = 0; /* from the start of the resource directory */
};

// The directory's 16-byte header ends with two counts, of named entries and of id entries. Both
// kinds follow in one array of 8-byte entries, so the sum covers them: counts of 1 and 2 give
// entries at offsets 16, 24 and 32.
std::vector<DirectoryEntry> ReadResourceDirectory(const Bytes &data, std::size_t base,
                                                  std::size_t directory)
{
    std::size_t offset = base + directory;
    std::size_t count = std::size_t{ReadU16(data, offset + 12)} + ReadU16(data, offset + 14);
    std::vector<DirectoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = offset + 16 + 8 * i;
        std::uint32_t target = ReadU32(data, entry + 4);
        entries.push_back({ReadResourceKey(data, base, ReadU32(data, entry)),
                           (target & kHighBit) != 0, target & ~kHighBit});
    }
    return entries;
}

// ReadResources descends through this at its second and third levels, so a tree that ends too
// early raises an error instead of having its data read as a directory.
std::vector<DirectoryEntry> ReadSubdirectory(const Bytes &data, std::size_t base,
                                             const DirectoryEntry &entry)
{
    if (!entry.isSubdirectory)
        throw std::runtime_error("resource " + Describe(entry.key) +
                                 " is data where a directory was expected");
    return ReadResourceDirectory(data, base, entry.target);
}

} // namespace

// The caller gives the offset because in an image the header does not start the file: it follows
// the 4-byte PE signature.
FileHeader ReadFileHeader(const Bytes &data, std::size_t offset)
{
    FileHeader header;
    header.machine = ReadU16(data, offset + 0);
    header.sectionCount = ReadU16(data, offset + 2);
    header.timeDateStamp = ReadU32(data, offset + 4);
    header.symbolTableOffset = ReadU32(data, offset + 8);
    header.symbolCount = ReadU32(data, offset + 12);
    header.optionalHeaderSize = ReadU16(data, offset + 16);
    header.characteristics = ReadU16(data, offset + 18);
    return header;
}

// The bytes from 24 to 35 of each header, which describe relocations and line numbers, are passed
// over. The virtual address and the raw offset are both kept because RvaToOffset maps one to the
// other.
std::vector<Section> ReadSectionTable(const Bytes &data, std::size_t offset, std::uint16_t count)
{
    std::vector<Section> sections;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = offset + kSectionHeaderSize * i;
        Section section;
        section.name = ReadSectionName(data, entry);
        section.virtualSize = ReadU32(data, entry + 8);
        section.virtualAddress = ReadU32(data, entry + 12);
        section.rawSize = ReadU32(data, entry + 16);
        section.rawOffset = ReadU32(data, entry + 20);
        section.characteristics = ReadU32(data, entry + 36);
        sections.push_back(section);
    }
    return sections;
}

Image ReadImage(const std::string &path)
{
    Image image;
    image.bytes = ReadWholeFile(path);
    const Bytes &data = image.bytes;
    if (ReadU16(data, 0) != kDosSignature)
        throw std::runtime_error(path + " has no DOS header");
    // The DOS header holds the PE signature's file offset at 0x3C; the length of the DOS stub
    // before the signature varies.
    std::size_t peOffset = ReadU32(data, 0x3C);
    if (ReadU32(data, peOffset) != kPeSignature)
        throw std::runtime_error(path + " has no PE signature");

    image.header = ReadFileHeader(data, peOffset + 4);
    std::size_t optional = peOffset + 4 + kFileHeaderSize;
    std::uint16_t magic = ReadU16(data, optional);
    if (magic != kPe32Magic && magic != kPe32PlusMagic)
        throw std::runtime_error(path + " has an optional header of unknown magic " +
                                 std::to_string(magic));
    image.isPe32Plus = magic == kPe32PlusMagic;
    // These two offsets serve both formats: PE32+ widens the image base to 8 bytes but drops the
    // 4-byte BaseOfData before it, so the later fields stay in place.
    image.subsystem = ReadU16(data, optional + 68);
    image.dllCharacteristics = ReadU16(data, optional + 70);

    /* The fields after the DLL characteristics are pointer-sized. */
    std::size_t countOffset = optional + (image.isPe32Plus ? 108 : 92);
    // Four stack and heap sizes and a 4-byte field lie between offset 72 and this count: 72 + 4 *
    // 4 + 4 = 92 for PE32 and 72 + 4 * 8 + 4 = 108 for PE32+.
    std::uint32_t directoryCount = ReadU32(data, countOffset);
    if (directoryCount > 16)
        throw std::runtime_error(path + " claims " + std::to_string(directoryCount) +
                                 " data directories");
    for (std::size_t i = 0; i < directoryCount; ++i) {
        std::size_t entry = countOffset + 4 + 8 * i;
        image.directories.push_back({ReadU32(data, entry), ReadU32(data, entry + 4)});
    }

    // The section table is found from the optional header's declared size, not from the end of the
    // directories read above, since that size is what fixes where the table starts.
    image.sections = ReadSectionTable(data, optional + image.header.optionalHeaderSize,
                                      image.header.sectionCount);
    return image;
}

// An image may declare fewer directories than the format names. A missing one comes back with size
// 0, which the readers below treat like a directory that is present but empty.
DataDirectory Directory(const Image &image, DirectoryIndex index)
{
    if (static_cast<std::size_t>(index) >= image.directories.size())
        return {};
    return image.directories[index];
}

// An RVA of 0x3010 in a section loaded at 0x3000 and stored at 0x1400 gives the file offset
// 0x1410. The range is rawSize, not virtualSize, because the zero-filled tail of a section has no
// bytes in the file. An RVA in the headers also throws, as no section covers it.
std::size_t RvaToOffset(const Image &image, std::uint32_t rva)
{
    for (const Section &section : image.sections) {
        // The first comparison keeps the unsigned subtraction from wrapping for an RVA below the
        // section.
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize)
            return section.rawOffset + (rva - section.virtualAddress);
    }
    throw std::runtime_error("RVA " + std::to_string(rva) + " lies in no section's file data");
}

// Walks the 20-byte descriptors, one for each DLL, and within each its list of thunks. Both lists
// end at a zero entry; the directory's size only tells whether there are imports at all.
std::vector<Import> ReadImports(const Image &image)
{
    std::vector<Import> imports;
    DataDirectory directory = Directory(image, kImportDirectory);
    if (directory.size == 0)
        return imports;

    const Bytes &data = image.bytes;
    std::size_t thunkSize = image.isPe32Plus ? 8 : 4;
    // The top bit of a thunk marks an import by ordinal, and the thunk is as wide as a pointer, so
    // the bit moves with the format.
    std::uint64_t ordinalFlag = image.isPe32Plus ? 0x8000000000000000u : 0x80000000u;
    for (std::size_t descriptor = RvaToOffset(image, directory.rva);; descriptor += 20) {
        std::uint32_t lookupTable = ReadU32(data, descriptor + 0);
        std::uint32_t dllName = ReadU32(data, descriptor + 12);
        std::uint32_t addressTable = ReadU32(data, descriptor + 16);
        if (dllName == 0 && addressTable == 0)
            break;
        std::string dll = ReadCString(data, RvaToOffset(image, dllName));
        /* Before binding, the address table holds the same entries as the
         * lookup table, which some linkers leave out. */
        std::size_t thunk = RvaToOffset(image, lookupTable != 0 ? lookupTable : addressTable);
        for (;; thunk += thunkSize) {
            std::uint64_t entry = image.isPe32Plus ? ReadU64(data, thunk) : ReadU32(data, thunk);
            if (entry == 0)
                break;
            Import import;
            import.dll = dll;
            // In PE32 a thunk of 0x80000011 is ordinal 17. The function name then stays empty,
            // which is how a user of the list tells the two kinds apart.
            if (entry & ordinalFlag) {
                import.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
            } else {
                /* A hint (2 bytes) and then the name. */
                std::size_t hintName = RvaToOffset(image, static_cast<std::uint32_t>(entry));
                import.function = ReadCString(data, hintName + 2);
            }
            imports.push_back(import);
        }
    }
    return imports;
}

std::vector<Resource> ReadResources(const Image &image)
{
    std::vector<Resource> resources;
    DataDirectory directory = Directory(image, kResourceDirectory);
    if (directory.size == 0)
        return resources;

    const Bytes &data = image.bytes;
    // Offsets inside the tree count from this base, but the data entries at its leaves hold RVAs
    // of the image. ResourceData therefore converts dataRva by itself.
    std::size_t base = RvaToOffset(image, directory.rva);
    /* Three levels: type, name, language; the language entries are data. */
    for (const DirectoryEntry &type : ReadResourceDirectory(data, base, 0)) {
        for (const DirectoryEntry &name : ReadSubdirectory(data, base, type)) {
            for (const DirectoryEntry &language : ReadSubdirectory(data, base, name)) {
                // A language entry that leads to a further directory has no data entry to read, so
                // it is refused here.
                if (language.isSubdirectory)
                    throw std::runtime_error("resource tree is deeper than three levels");
                // The data entry starts with the RVA and the size; the code page after them is not
                // kept.
                std::size_t entry = base + language.target;
                resources.push_back({type.key, name.key, language.key, ReadU32(data, entry),
                                     ReadU32(data, entry + 4)});
            }
        }
    }
    return resources;
}

// Returns a copy of the bytes, so the result stays valid after the image is gone.
Bytes ResourceData(const Image &image, const Resource &resource)
{
    std::size_t offset = RvaToOffset(image, resource.dataRva);
    if (resource.size > image.bytes.size() - offset)
        throw std::runtime_error("resource " + Describe(resource.name) + " runs past the file");
    return Bytes(image.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.bytes.begin() + static_cast<std::ptrdiff_t>(offset + resource.size));
}

// Counts the addresses that the loader would have to adjust, not the blocks: a directory holding
// nothing but padding entries gives 0.
std::size_t CountBaseRelocations(const Image &image)
{
    DataDirectory directory = Directory(image, kBaseRelocationDirectory);
    if (directory.size == 0)
        return 0;
    std::size_t start = RvaToOffset(image, directory.rva);
    std::size_t fixups = 0;
    /* Blocks of a page RVA, the block's size, then 16-bit entries whose top
     * four bits are the type; type 0 only pads a block to 32 bits. */
    for (std::size_t block = 0; block < directory.size;) {
        std::uint32_t blockSize = ReadU32(image.bytes, start + block + 4);
        // A block includes its own 8-byte header, so a smaller size is malformed. Refusing it also
        // keeps the loop moving, since a size of 0 would never advance it.
        if (blockSize < 8 || blockSize > directory.size - block)
            throw std::runtime_error("base relocation block of size " +
                                     std::to_string(blockSize) + " is malformed");
        // A block of 12 bytes has two entries; with 0x3004 and 0x0000 only the first, of type 3,
        // is counted.
        for (std::size_t entry = 8; entry < blockSize; entry += 2) {
            if (ReadU16(image.bytes, start + block + entry) >> 12 != 0)
                ++fixups;
        }
        block += blockSize;
    }
    return fixups;
}

// An id prints as #5 and a string as "5" in quotes, so the two cannot be confused in a message.
std::string Describe(const ResourceKey &key)
{
    return key.isId ? "#" + std::to_string(key.id) : "\"" + Printable(key.name) + "\"";
}

} // namespace pe
