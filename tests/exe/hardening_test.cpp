/* The exe's hardening, read from its headers, and the compiler's part of it,
 * read from the program's objects. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "checked_files.h"
#include "coff_object.h"
#include "pe_image.h"

namespace {

bool Contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

/* The source names that an object leaves for the linker to resolve. */
std::vector<std::string> UndefinedNames(const coff::ObjectSymbols &symbols)
{
    std::vector<std::string> names;
    for (const std::string &symbol : symbols.undefined)
        names.push_back(coff::SourceName(symbol, symbols.header.machine));
    return names;
}

std::string Join(const std::vector<std::string> &names)
{
    std::string joined;
    for (const std::string &name : names)
        joined += " " + name;
    return joined.empty() ? " nothing" : joined;
}

TEST(Hardening, IsAGuiProgram)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    EXPECT_EQ(image.subsystem, pe::kSubsystemWindowsGui);
}

struct DllFlag {
    std::uint16_t flag;
    const char *name;
    bool onPe32;
    bool onPe32Plus;
};

/* High-entropy addresses need the 64-bit address space. GNU ld writes no
 * SafeSEH table, so an x86 image declares that it has no SEH handlers at
 * all, and the loader refuses to run any that a corrupted stack points to. */
const DllFlag kRequiredFlags[] = {
    {pe::kDllDynamicBase, "DYNAMIC_BASE", true, true},
    {pe::kDllNxCompat, "NX_COMPAT", true, true},
    {pe::kDllHighEntropyVa, "HIGH_ENTROPY_VA", false, true},
    {pe::kDllNoSeh, "NO_SEH", true, false},
};

TEST(Hardening, DllCharacteristicsAskForTheMitigations)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    for (const DllFlag &required : kRequiredFlags) {
        if (image.isPe32Plus ? required.onPe32Plus : required.onPe32) {
            EXPECT_TRUE((image.dllCharacteristics & required.flag) != 0)
                << required.name << " is not set; DllCharacteristics are 0x" << std::hex
                << image.dllCharacteristics;
        }
    }
}

/* Without its relocations the loader cannot move the image, whatever
 * DYNAMIC_BASE asks for. */
TEST(Hardening, KeepsItsRelocations)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    EXPECT_EQ(image.header.characteristics & pe::kFileRelocsStripped, 0)
        << "IMAGE_FILE_RELOCS_STRIPPED is set";
    EXPECT_NE(pe::CountBaseRelocations(image), 0u) << "the base relocation directory is empty";
}

TEST(Hardening, NoSectionIsWritableAndExecutable)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    ASSERT_FALSE(image.sections.empty());
    for (const pe::Section &section : image.sections) {
        EXPECT_FALSE((section.characteristics & pe::kSectionWrite) &&
                     (section.characteristics & pe::kSectionExecute))
            << section.name << " is writable and executable";
    }
}

TEST(Hardening, IsStripped)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    EXPECT_EQ(image.header.symbolTableOffset, 0u) << "the exe has a COFF symbol table";
    EXPECT_EQ(image.header.symbolCount, 0u);
    /* lld records CET compatibility as a debug directory entry of its own
     * type; nothing else may be there. */
    const std::uint32_t kEntrySize = 28, kExDllCharacteristics = 20;
    pe::DataDirectory debug = pe::Directory(image, pe::kDebugDirectory);
    ASSERT_EQ(debug.size % kEntrySize, 0u);
    for (std::uint32_t entry = 0; entry < debug.size; entry += kEntrySize) {
        std::uint32_t type = ReadU32(image.bytes, pe::RvaToOffset(image, debug.rva + entry) + 12);
        EXPECT_EQ(type, kExDllCharacteristics) << "the exe has debug data of type " << type;
    }
}

/* A time stamp would make every build differ from the last. */
TEST(Hardening, HasNoTimeStamp)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    EXPECT_EQ(image.header.timeDateStamp, 0u);
}

/* Stack protection and fortified routines are the compiler's work, and the
 * stripped exe keeps no names to show them, so they are read from the
 * objects that went into it.
 *
 * -fstack-protector-strong guards every function with an array on its
 * stack; the error box's and the translations' text buffers are such
 * arrays, so their objects must call __stack_chk_fail against
 * __stack_chk_guard. The entry and the dialog procedure keep no arrays and
 * rightly get no guard. */
const char *const kObjectsWithStackBuffers[] = {"error_box.cpp", "translate.cpp"};

TEST(Hardening, StackBuffersAreGuarded)
{
    for (const char *source : kObjectsWithStackBuffers) {
        auto object = std::find_if(Checked().objects.begin(), Checked().objects.end(),
                                   [&](const std::string &path) {
                                       return path.find(source) != std::string::npos;
                                   });
        ASSERT_NE(object, Checked().objects.end()) << "no object of " << source;
        std::vector<std::string> undefined = UndefinedNames(coff::ReadObjectSymbols(*object));
        for (const char *name : {"__stack_chk_fail", "__stack_chk_guard"})
            EXPECT_TRUE(Contains(undefined, name))
                << *object << " does not reference " << name << "; it references"
                << Join(undefined);
    }
}

/* The guard and the failure routines that the program's objects call are
 * the project's start-up runtime's, which is compiled without the stack
 * protector: its entry point replaces the guard under its own frame. */
TEST(Hardening, StartupRuntimeDefinesTheGuardAndFailureRoutines)
{
    std::vector<std::string> defined;
    for (const std::string &path : Checked().startupObjects) {
        coff::ObjectSymbols symbols = coff::ReadObjectSymbols(path);
        for (const std::string &symbol : symbols.defined)
            defined.push_back(coff::SourceName(symbol, symbols.header.machine));
        /* The load configuration names the guard; only a protected
         * function calls the failure routine. */
        EXPECT_FALSE(Contains(UndefinedNames(symbols), "__stack_chk_fail"))
            << path << " is compiled with the stack protector: it references __stack_chk_fail";
    }
    for (const char *name : {"__stack_chk_guard", "__stack_chk_fail", "__chk_fail"})
        EXPECT_TRUE(Contains(defined, name))
            << "the start-up runtime does not define " << name << "; it defines" << Join(defined);
}

/* libssp's own set-up, linked in, would seed the guard through a crypto
 * provider and report a failure on the console before an illegal
 * instruction; its message shows that it is there. */
TEST(Hardening, LeavesOutLibsspsOwnSetUp)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    const std::string message = "*** stack smashing detected ***";
    bool found = std::search(image.bytes.begin(), image.bytes.end(), message.begin(),
                             message.end()) != image.bytes.end();
    EXPECT_FALSE(found) << "the exe holds libssp's message \"" << message << "\"";
}

/* MinGW's headers fortify only the narrow string and stdio routines (memcpy,
 * strcpy, sprintf and the like). The program uses none of them (the object
 * checks allow only its wide text routines, which have no checked forms), so
 * its own objects cannot show _FORTIFY_SOURCE at work. The probe is compiled
 * in the same directory with the same options as the program, and copies
 * into a fixed-size array with a length known only at run time: fortified,
 * that copy becomes __memcpy_chk. */
TEST(Hardening, CompileOptionsFortifyCopies)
{
    coff::ObjectSymbols probe = coff::ReadObjectSymbols(Checked().fortifyProbe);
    std::vector<std::string> undefined = UndefinedNames(probe);
    EXPECT_TRUE(Contains(undefined, "__memcpy_chk"))
        << "the probe's copy is not fortified; it references" << Join(undefined);
    EXPECT_FALSE(Contains(undefined, "memcpy"))
        << "the probe calls the unchecked memcpy; it references" << Join(undefined);
}

} // namespace
