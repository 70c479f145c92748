#pragma once
// Uniform noise in [-1, 1) from xorshift32: the same numbers on every standard
// library, so synthetic signals in tests and benchmarks are reproducible.

#include <cstdint>

namespace ketravo::test {

struct XorshiftNoise
{
    std::uint32_t state;

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 4294967296.0f * 2.0f - 1.0f;
    }
};

} // namespace ketravo::test
