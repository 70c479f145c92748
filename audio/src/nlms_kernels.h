#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ketravo::audio::detail {

// The canceller's inner loops. Sums run in 32 lanes (element k in lane k mod 32, in index
// order) reduced by halving (lane l += lane l + 16, then + 8, + 4, + 2, + 1); the vector
// versions keep exactly these lanes, so every processor produces the same bits.
struct Products
{
    float prediction; ///< Σ w·v
    float energy;     ///< Σ v·v
};

struct NlmsKernels
{
    Products (*predictAndMeasure)(const float* w, const float* v, std::size_t n);
    /// w ← w·leak + mu·v
    void (*adapt)(float* w, const float* v, std::size_t n, float leak, float mu);
    /// adapt, then predictAndMeasure over `next` with the new w, in one pass over w.
    Products (*adaptAndPredict)(float* w, const float* v, const float* next, std::size_t n,
                                float leak, float mu);
};

/// The widest implementation this processor runs.
const NlmsKernels& nlmsKernels();

/// Every implementation this processor runs, named, so tests hold each to the same bits.
std::vector<std::pair<std::string, NlmsKernels>> supportedNlmsKernels();

} // namespace ketravo::audio::detail
