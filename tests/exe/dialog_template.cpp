/* The dialog template parser; see dialog_template.h. */
#include "dialog_template.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Decodes an extended dialog template in one forward pass: a fixed header, three variable-length
// names, an optional font, then the items. Since the names vary in length, one running offset
// carries the position from field to field, and the helpers that read names advance it. Truncated
// data ends in an exception from the bounded reads, so no partial dialog is returned. Describe
// turns a parsed name into text.
constexpr std::uint32_t kDsSetFont = 0x40;
constexpr std::uint16_t kExtendedSignature = 0xFFFF;

TemplateName ReadTemplateName(const Bytes &data, std::size_t *offset)
{
    TemplateName name;
    std::uint16_t first = ReadU16(data, *offset);
    // The first word decides the form: 0 is an empty name of two bytes, 0xFFFF is followed by an
    // ordinal, and anything else is already the first character of a string, so the string is read
    // from the same offset.
    if (first == 0x0000) {
        *offset += 2;
    } else if (first == 0xFFFF) {
        name.kind = TemplateName::kOrdinal;
        name.ordinal = ReadU16(data, *offset + 2);
        *offset += 4;
    } else {
        name.kind = TemplateName::kString;
        name.text = ReadWideString(data, *offset, offset);
    }
    return name;
}

// Positions and sizes are signed: 0xFFFF reads as -1.
std::int16_t ReadI16(const Bytes &data, std::size_t offset)
{
    return static_cast<std::int16_t>(ReadU16(data, offset));
}

std::size_t AlignToDword(std::size_t offset)
{
    // Rounds up to a multiple of four: 26 becomes 28, and 28 stays.
    return (offset + 3) & ~std::size_t{3};
}

} // namespace

DialogTemplate ParseDialogTemplate(const Bytes &data)
{
    DialogTemplate dialog;
    dialog.version = ReadU16(data, 0);
    dialog.signature = ReadU16(data, 2);
    // Checked before the other fields, because a plain template has a different layout and would
    // be misread from here on.
    if (dialog.version != 1 || dialog.signature != kExtendedSignature)
        throw std::runtime_error("not an extended dialog template: version " +
                                 std::to_string(dialog.version) + ", signature " +
                                 std::to_string(dialog.signature));
    dialog.helpId = ReadU32(data, 4);
    dialog.exStyle = ReadU32(data, 8);
    dialog.style = ReadU32(data, 12);
    dialog.itemCount = ReadU16(data, 16);
    dialog.x = ReadI16(data, 18);
    dialog.y = ReadI16(data, 20);
    dialog.cx = ReadI16(data, 22);
    dialog.cy = ReadI16(data, 24);
    std::size_t offset = 26;
    dialog.menu = ReadTemplateName(data, &offset);
    dialog.windowClass = ReadTemplateName(data, &offset);
    dialog.title = ReadWideString(data, offset, &offset);
    // The font fields exist only when this style bit is set; reading them regardless would consume
    // the first item's bytes.
    if (dialog.style & kDsSetFont) {
        dialog.hasFont = true;
        dialog.pointSize = ReadU16(data, offset);
        dialog.weight = ReadU16(data, offset + 2);
        dialog.italic = ReadU8(data, offset + 4);
        dialog.charset = ReadU8(data, offset + 5);
        dialog.typeface = ReadWideString(data, offset + 6, &offset);
    }

    for (std::uint16_t i = 0; i < dialog.itemCount; ++i) {
        // Alignment counts from the start of the data, so the template must begin at offset 0. It
        // is done before each item and not after the last, which leaves the end offset free of
        // padding.
        offset = AlignToDword(offset);
        DialogItem item;
        item.helpId = ReadU32(data, offset);
        item.exStyle = ReadU32(data, offset + 4);
        item.style = ReadU32(data, offset + 8);
        item.x = ReadI16(data, offset + 12);
        item.y = ReadI16(data, offset + 14);
        item.cx = ReadI16(data, offset + 16);
        item.cy = ReadI16(data, offset + 18);
        item.id = ReadU32(data, offset + 20);
        offset += 24;
        item.windowClass = ReadTemplateName(data, &offset);
        item.title = ReadTemplateName(data, &offset);
        item.extraCount = ReadU16(data, offset);
        offset += 2;
        /* The creation data, when there is any, starts on a WORD boundary,
         * which the offset already is. */
        if (item.extraCount > data.size() - std::min(offset, data.size()))
            throw std::out_of_range("item " + std::to_string(i) + "'s extra data runs past the end");
        // Creation data is stepped over and only its size kept; the count does not include its own
        // two bytes.
        offset += item.extraCount;
        dialog.items.push_back(item);
    }
    // Bytes left after the last item are not refused here; the caller can compare this offset with
    // the data's size.
    dialog.end = offset;
    return dialog;
}

std::string Describe(const TemplateName &name)
{
    switch (name.kind) {
    case TemplateName::kNone:
        return "none";
    case TemplateName::kOrdinal:
        return "ordinal " + std::to_string(name.ordinal);
    case TemplateName::kString:
        return "\"" + Printable(name.text) + "\"";
    }
    return "?";
}
