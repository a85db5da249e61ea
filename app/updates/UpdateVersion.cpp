/*
 * Turns dotted version text into integer components and orders two versions by them, so "1.10"
 * comes after "1.9", which a plain text comparison would get wrong.
 */
#include "updates/UpdateVersion.h"

#include <QStringList>

#include <algorithm>

namespace tonvista {

std::optional<std::vector<int>> parseVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    std::vector<int> components;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // With at most nine digits the value can't pass 999999999, so it fits a 32-bit int.
            value = value * 10 + (c.unicode() - '0');
        }
        components.push_back(value);
    }
    return components;
}

std::optional<std::strong_ordering> compareVersions(const QString& a, const QString& b)
{
    const auto left = parseVersion(a);
    const auto right = parseVersion(b);
    if (!left || !right)
        return std::nullopt;
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        // The shorter version is padded with zeros: "1.3" against "1.3.1" ties twice, then
        // compares 0 with 1 and gives less.
        const int l = i < left->size() ? (*left)[i] : 0;
        const int r = i < right->size() ? (*right)[i] : 0;
        if (l != r)
            return l <=> r;
    }
    return std::strong_ordering::equal;
}

} // namespace tonvista
