/* A parser of the extended dialog template (DLGTEMPLATEEX and its items) as
 * stored in an RT_DIALOG resource. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_reader.h"

/* A menu, class or title field: nothing (a single 0x0000), an ordinal
 * (0xFFFF and a 16-bit value) or a string. */
struct TemplateName {
    enum Kind { kNone, kOrdinal, kString } kind = kNone;
    std::uint16_t ordinal = 0;
    std::u16string text;
};

struct DialogItem {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t id = 0;
    TemplateName windowClass;
    TemplateName title;
    std::uint16_t extraCount = 0;
};

struct DialogTemplate {
    std::uint16_t version = 0;
    std::uint16_t signature = 0;
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::uint16_t itemCount = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    TemplateName menu;
    TemplateName windowClass;
    std::u16string title;
    /* Present when the style has DS_SETFONT. */
    bool hasFont = false;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
    /* The offset just past the last item's extra data. */
    std::size_t end = 0;
};

DialogTemplate ParseDialogTemplate(const Bytes &data);

std::string Describe(const TemplateName &name);
