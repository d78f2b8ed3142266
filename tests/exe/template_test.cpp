/* The exe's resources: the lookup dialog's template, field by field, and
 * nothing else. The expected values are the lookup dialog's tables. */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "checked_files.h"
#include "dialog_template.h"
#include "pe_image.h"

namespace {

// These ids are compared with ResourceKey::id, which carries a meaning only while isId is set, so
// each comparison below tests isId first.
constexpr std::uint16_t kRtDialog = 5;
constexpr std::uint16_t kIddLookup = 100;
constexpr std::uint16_t kJapaneseJapan = 0x0411;
// Predefined window classes are stored in a template as ordinals instead of class name strings;
// these two are the system's Edit and Button classes.
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kButtonClass = 0x0080;

// Builds the tail of a failure message. Each entry starts with a space so that the list can follow
// a colon directly, and an empty list reads " none" so that the message still says something.
std::string ListResources(const std::vector<pe::Resource> &resources)
{
    std::string list;
    for (const pe::Resource &resource : resources)
        list += " type " + pe::Describe(resource.type) + " name " + pe::Describe(resource.name) +
                " language " + pe::Describe(resource.language) + ";";
    return list.empty() ? " none" : list;
}

/* The data of the dialog IDD_LOOKUP; fails the test if it is not there. */
void ReadLookupDialog(Bytes *data)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    for (const pe::Resource &resource : pe::ReadResources(image)) {
        // The language is not compared, so the first dialog with this id is taken whatever its
        // language; the test of the only resource checks the language.
        if (resource.type.isId && resource.type.id == kRtDialog && resource.name.isId &&
            resource.name.id == kIddLookup) {
            *data = pe::ResourceData(image, resource);
            return;
        }
    }
    // FAIL returns from this function only, and needs it to return void, which is why the data
    // goes out through a pointer. Callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well; otherwise they would go on to parse bytes that were never filled in.
    FAIL() << "no RT_DIALOG resource #100; the resources are:"
           << ListResources(pe::ReadResources(image));
}

// Anything else linked into the exe as a resource, such as an icon, a manifest or version
// information, makes this fail.
TEST(Template, IsTheExesOnlyResource)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    std::vector<pe::Resource> resources = pe::ReadResources(image);
    // This has to end the test on a mismatch, because resources[0] below does not exist when the
    // list is empty.
    ASSERT_EQ(resources.size(), 1u)
        << "expected only the lookup dialog; the resources are:" << ListResources(resources);
    const pe::Resource &dialog = resources[0];
    EXPECT_TRUE(dialog.type.isId && dialog.type.id == kRtDialog)
        << "type: expected #5 (RT_DIALOG), actual " << pe::Describe(dialog.type);
    EXPECT_TRUE(dialog.name.isId && dialog.name.id == kIddLookup)
        << "name: expected #100, actual " << pe::Describe(dialog.name);
    EXPECT_TRUE(dialog.language.isId && dialog.language.id == kJapaneseJapan)
        << "language: expected #1041 (0x0411), actual " << pe::Describe(dialog.language);
}

// Most checks are EXPECTs, so one run reports every field that differs; the ASSERTs guard steps
// that later lines depend on.
TEST(Template, HeaderIsTheLookupDialogs)
{
    Bytes data;
    ASSERT_NO_FATAL_FAILURE(ReadLookupDialog(&data));
    DialogTemplate dialog = ParseDialogTemplate(data);

    // Version 1 with signature 0xFFFF marks the extended dialog template, the form that has help
    // ids and the font's weight, italic and charset.
    EXPECT_EQ(dialog.version, 1);
    EXPECT_EQ(dialog.signature, 0xFFFF);
    EXPECT_EQ(dialog.helpId, 0u);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.style, 0x90C808CCu) << std::hex << "expected 0x90C808CC, actual 0x"
                                         << dialog.style;
    EXPECT_EQ(dialog.itemCount, 4);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 247);
    EXPECT_EQ(dialog.cy, 72);
    EXPECT_EQ(dialog.menu.kind, TemplateName::kNone) << "menu: " << Describe(dialog.menu);
    EXPECT_EQ(dialog.windowClass.kind, TemplateName::kNone)
        << "class: " << Describe(dialog.windowClass);
    EXPECT_EQ(Printable(dialog.title), "Varnel Tool");
    // The font fields are present in a template only when its style has DS_SETFONT (0x40, part of
    // the 0xCC that ends the style above), so without it the checks below would compare nothing
    // real.
    ASSERT_TRUE(dialog.hasFont) << "the style lacks DS_SETFONT, so there is no font";
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 400);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 1);
    EXPECT_EQ(Printable(dialog.typeface), "Ms Shell Dlg 2");
}

struct ExpectedItem {
    // Used only to name the item in failure messages; the template itself stores just the id.
    const char *name;
    std::uint32_t id;
    std::uint16_t classOrdinal;
    std::int16_t x, y, cx, cy;
    std::uint32_t style;
    const char *title; /* nullptr: no text, stored as a single 0x0000 */
};

/* In template order, which is the tab order. */
const ExpectedItem kExpectedItems[] = {
    {"IDC_INPUT", 1000, kEditClass, 5, 5, 222, 12, 0x50810080, nullptr},
    {"IDC_RESULT", 1008, kEditClass, 5, 22, 222, 12, 0x50810880, nullptr},
    {"IDC_NAME", 1009, kButtonClass, 5, 52, 52, 15, 0x50010000, "Name"},
    {"IDC_SID", 1010, kButtonClass, 62, 52, 52, 15, 0x50010000, "SID"},
};

// Items are matched by position, not by id, so two controls that swap places fail even if each is
// otherwise right.
TEST(Template, ItemsAreTheLookupDialogs)
{
    Bytes data;
    ASSERT_NO_FATAL_FAILURE(ReadLookupDialog(&data));
    DialogTemplate dialog = ParseDialogTemplate(data);
    // The loop indexes kExpectedItems with the parsed item's index, so a longer template would
    // read past the table.
    ASSERT_EQ(dialog.items.size(), std::size(kExpectedItems));

    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        const ExpectedItem &expected = kExpectedItems[i];
        const DialogItem &item = dialog.items[i];
        // Adds the item to every failure in this pass of the loop, counted from 1: i = 1 gives
        // "item 2, IDC_RESULT".
        SCOPED_TRACE(std::string("item ") + std::to_string(i + 1) + ", " + expected.name);
        EXPECT_EQ(item.helpId, 0u);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.style, expected.style) << std::hex << "expected 0x" << expected.style
                                              << ", actual 0x" << item.style;
        EXPECT_EQ(item.x, expected.x);
        EXPECT_EQ(item.y, expected.y);
        EXPECT_EQ(item.cx, expected.cx);
        EXPECT_EQ(item.cy, expected.cy);
        EXPECT_EQ(item.id, expected.id);
        // The kind is tested with the ordinal, so a class given as a string cannot match by a
        // leftover ordinal value.
        EXPECT_TRUE(item.windowClass.kind == TemplateName::kOrdinal &&
                    item.windowClass.ordinal == expected.classOrdinal)
            << "class: expected ordinal " << expected.classOrdinal << ", actual "
            << Describe(item.windowClass);
        if (expected.title == nullptr) {
            EXPECT_EQ(item.title.kind, TemplateName::kNone) << "title: " << Describe(item.title);
        } else {
            EXPECT_TRUE(item.title.kind == TemplateName::kString &&
                        Printable(item.title.text) == expected.title)
                << "title: expected \"" << expected.title << "\", actual "
                << Describe(item.title);
        }
        EXPECT_EQ(item.extraCount, 0);
    }
}

TEST(Template, EndsWhereTheResourceEnds)
{
    Bytes data;
    ASSERT_NO_FATAL_FAILURE(ReadLookupDialog(&data));
    DialogTemplate dialog = ParseDialogTemplate(data);

    /* Only the padding that brings the template to a DWORD boundary may
     * follow the last item, and it holds zeros. */
    ASSERT_LE(dialog.end, data.size()) << "the template runs past its resource";
    // The assertion before this keeps the unsigned subtraction from wrapping. With an end of 254
    // and a size of 256 the difference is 2, which passes; 4 or more would be data beyond mere
    // alignment.
    EXPECT_LT(data.size() - dialog.end, 4u)
        << "the template ends at byte " << dialog.end << " but the resource is " << data.size()
        << " bytes long";
    // In that example bytes 254 and 255 are checked; when the template ends exactly at the
    // resource's end, the loop does not run.
    for (std::size_t i = dialog.end; i < data.size(); ++i)
        EXPECT_EQ(data[i], 0) << "padding byte at offset " << i;
}

} // namespace
