#pragma once
// String raw values for the enumerations whose raw value is their stored form.
//
// An enumeration opts in by specialising EnumTraits with two arrays in declaration
// order (which is also the order of allCases):
//
//   template <> struct EnumTraits<Weighting> {
//       static constexpr std::array cases{Weighting::a, Weighting::c, Weighting::z};
//       static constexpr std::array<std::string_view, 3> raw{"A", "C", "Z"};
//   };
//
// rawValue(e) gives the stored text, fromRaw<E>(text) the case with exactly that text
// (std::nullopt for anything else), allCases<E>() every case in order.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace sonacore {

template <class E>
struct EnumTraits;

template <class E>
concept RawValueEnum = requires
{
    EnumTraits<E>::cases;
    EnumTraits<E>::raw;
};

template <RawValueEnum E>
constexpr const auto& allCases()
{
    return EnumTraits<E>::cases;
}

template <RawValueEnum E>
constexpr std::string_view rawValue(E value)
{
    const auto& cases = EnumTraits<E>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == value)
            return EnumTraits<E>::raw[i];
    }
    return {};
}

template <RawValueEnum E>
constexpr std::optional<E> fromRaw(std::string_view text)
{
    const auto& cases = EnumTraits<E>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (EnumTraits<E>::raw[i] == text)
            return cases[i];
    }
    return std::nullopt;
}

} // namespace sonacore
