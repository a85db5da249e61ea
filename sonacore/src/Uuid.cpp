/*
 * Builds a version 4 UUID from 128 caller-supplied bits and prints it as uppercase hex in
 * 8-4-4-4-12 groups.
 */
#include "sonacore/Uuid.h"

namespace sonacore {

Uuid Uuid::fromRandomBits(std::uint64_t high, std::uint64_t low) noexcept
{
    Uuid id;
    for (int i = 0; i < 8; ++i) {
        // Most significant byte first: i = 0 shifts by 56 and takes the top byte, i = 7 shifts by
        // 0.
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        id.bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40); // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return id;
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // 16 bytes give 32 digits, plus 4 hyphens.
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace sonacore
