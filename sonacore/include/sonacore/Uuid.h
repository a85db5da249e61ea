#pragma once
// A random (version 4) universally unique identifier, for records that carry an
// identity but live only in memory (a ring-out alert). The application turns it into a
// QUuid through its 16 bytes; text is upper case without braces.

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace sonacore {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{}; // RFC 4122 byte order

    // A version-4 identifier from 128 random bits (the version and variant bits are
    // overwritten). Pure arithmetic: no allocation, no system call, so it may be used on
    // the analysis path with a generator that was seeded at set-up.
    static Uuid fromRandomBits(std::uint64_t high, std::uint64_t low) noexcept;

    // "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX", upper-case hexadecimal.
    std::string toString() const;

    auto operator<=>(const Uuid&) const = default;
};

} // namespace sonacore
