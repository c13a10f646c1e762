// SPDX-License-Identifier: GPL-3.0-or-later
// A stored integer's four bytes: the registry's REG_DWORD, low byte first,
// the two's-complement bits of the signed value. The file store and the
// Windows registry both hold an integer so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tekvar {

constexpr size_t kDwordSize = 4;

// The four bytes of `value`, low byte first.
inline std::string DwordBytes(uint32_t value)
{
    std::string data(kDwordSize, '\0');
    for (size_t i = 0; i < kDwordSize; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return data;
}

// The value of four bytes, low byte first (`bytes` must hold four).
inline uint32_t DwordValue(std::string_view bytes)
{
    uint32_t value = 0;
    for (size_t i = kDwordSize; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace tekvar
