/*
 * Checks that text is well-formed UTF-8, and wraps checked text as JSON so that malformed bytes
 * raise an EncodeError naming the field.
 */
#include "UTF8.h"

namespace sonacore::detail {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The bounds test comes first, so a sequence cut off at the end of the text fails without
    // reading past it.
    auto continuation = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return false;
            const unsigned char c1 = byte(i + 1);
            // E0 A0 80 is U+0800, so a smaller second byte would be overlong; ED A0 80 would be
            // the surrogate U+D800.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F))
                return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            const unsigned char c1 = byte(i + 1);
            // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte
            // range.
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

Json utf8String(const std::string& text, std::string_view what)
{
    if (!isValidUTF8(text))
        throw EncodeError(std::string(what) + " is not UTF-8 text");
    return Json(text);
}

} // namespace sonacore::detail
