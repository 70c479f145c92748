/*
 * Computes the dot product and energy sums of an adaptive filter and updates its weights, in
 * scalar, AVX2 and AVX-512 forms. Each form splits its sums over the same 32 lanes and hands what
 * is left after the last full group to the scalar code, so additions happen in one common order.
 * Float addition is not associative, so a different lane count or reduction order would change the
 * low bits. The supported forms are collected by a processor check at run time, and the last one
 * collected is the one used.
 */
#include "nlms_kernels.h"

#include <immintrin.h>

namespace ketravo::audio::detail {

namespace {

// Shared by every version: four AVX2 registers of 8 or two AVX-512 registers of 16. It must stay a
// power of two, because the reduction halves it down to one.
constexpr std::size_t lanes = 32;

// Adds the elements from k on, then folds the lanes into one sum each. The caller must pass k as a
// multiple of 32 with n - k below 32, so l stays inside the arrays and element k still lands in
// lane k mod 32. With n = 70 the main loop stops at k = 64, and elements 64 to 69 go to lanes 0 to
// 5. The arrays are overwritten by the folding.
Products finish(float (&py)[lanes], float (&pe)[lanes], const float* w, const float* v,
                std::size_t k, std::size_t n)
{
    for (std::size_t l = 0; k < n; ++k, ++l) {
        py[l] += w[k] * v[k];
        pe[l] += v[k] * v[k];
    }
    // Width runs 16, 8, 4, 2, 1. The first round adds lanes 16–31 onto 0–15, the second 8–15 onto
    // 0–7, and so on until lane 0 holds the total. The register reductions below follow the same
    // pairing.
    for (std::size_t width = lanes / 2; width > 0; width /= 2)
        for (std::size_t l = 0; l < width; ++l) {
            py[l] += py[l + width];
            pe[l] += pe[l + width];
        }
    return {py[0], pe[0]};
}

// Reference order for the vector versions. For n below 32 the main loop is skipped and finish does
// all the work; for n = 0 both results are zero.
Products predictScalar(const float* w, const float* v, std::size_t n)
{
    float py[lanes] = {};
    float pe[lanes] = {};
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            py[l] += w[k + l] * v[k + l];
            pe[l] += v[k + l] * v[k + l];
        }
    return finish(py, pe, w, v, k, n);
}

// Each element depends only on its own w and v, so the vector versions may use any group size
// here. They also call this for their tails.
void adaptScalar(float* w, const float* v, std::size_t n, float leak, float mu)
{
    for (std::size_t k = 0; k < n; ++k)
        w[k] = w[k] * leak + mu * v[k];
}

// Gives what adapting all of w and then predicting over next would give, because w[k] is final
// before it is multiplied by next[k]. v and next are only read, so they may overlap each other.
Products adaptAndPredictScalar(float* w, const float* v, const float* next, std::size_t n,
                               float leak, float mu)
{
    float py[lanes] = {};
    float pe[lanes] = {};
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            w[k + l] = w[k + l] * leak + mu * v[k + l];
            py[l] += w[k + l] * next[k + l];
            pe[l] += next[k + l] * next[k + l];
        }
    // The tail weights have to be updated before finish, which reads them through w.
    adaptScalar(w + k, v + k, n - k, leak, mu);
    return finish(py, pe, w, next, k, n);
}

// The halving steps below 16 lanes, in registers: lanes l and l + 8, then l + 4, l + 2, l + 1.
__attribute__((target("avx2"))) float reduce8(__m256 s)
{
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    // movehl brings lanes 2 and 3 down onto 0 and 1; the shuffle in the next line then brings lane
    // 1 onto 0 for the last addition.
    const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

// The masked extract with a zero source: GCC 12 flags the unmasked forms' undefined source.
__attribute__((target("avx512f"))) __m256 half(__m512 s, int upper)
{
    // Plain AVX-512F extracts 256 bits only as four 64-bit elements; the float form needs a
    // further extension. The casts change the type, not the bits.
    const __m512d d = _mm512_castps_pd(s);
    const __m256d zero = _mm256_setzero_pd();
    return _mm256_castpd_ps(upper ? _mm512_mask_extractf64x4_pd(zero, 0xF, d, 1)
                                  : _mm512_mask_extractf64x4_pd(zero, 0xF, d, 0));
}

__attribute__((target("avx512f"))) float reduce16(__m512 s)
{
    // Adds lane l + 8 onto lane l, the round of width 8, and leaves widths 4, 2 and 1 to reduce8.
    return reduce8(_mm256_add_ps(half(s, 0), half(s, 1)));
}

// The 32 lanes held in four registers of eight, plus the elements from k on.
__attribute__((target("avx2"), always_inline)) inline Products
finishAvx2(const __m256 (&y)[4], const __m256 (&e)[4], const float* w, const float* v,
           std::size_t k, std::size_t n)
{
    // Without a tail the lanes can stay in registers. Adding y[0] to y[2] and y[1] to y[3] is the
    // round of width 16, and adding those two sums is the round of width 8. Summing the registers
    // in sequence instead would pair the lanes differently. With a tail, the lanes are stored so
    // that finish can add the remaining elements first.
    if (k == n)
        return {reduce8(_mm256_add_ps(_mm256_add_ps(y[0], y[2]), _mm256_add_ps(y[1], y[3]))),
                reduce8(_mm256_add_ps(_mm256_add_ps(e[0], e[2]), _mm256_add_ps(e[1], e[3])))};
    float py[lanes], pe[lanes];
    for (int i = 0; i < 4; ++i) {
        _mm256_storeu_ps(py + 8 * i, y[i]);
        _mm256_storeu_ps(pe + 8 * i, e[i]);
    }
    return finish(py, pe, w, v, k, n);
}

// Register i holds lanes 8i to 8i + 7, so one pass of the outer loop covers the same 32 elements
// as the scalar version. Loads are unaligned, so w and v need no special alignment.
__attribute__((target("avx2"))) Products predictAvx2(const float* w, const float* v, std::size_t n)
{
    __m256 y[4], e[4];
    for (int i = 0; i < 4; ++i)
        y[i] = e[i] = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        for (int i = 0; i < 4; ++i) {
            const __m256 wk = _mm256_loadu_ps(w + k + 8 * i);
            const __m256 vk = _mm256_loadu_ps(v + k + 8 * i);
            y[i] = _mm256_add_ps(y[i], _mm256_mul_ps(wk, vk));
            e[i] = _mm256_add_ps(e[i], _mm256_mul_ps(vk, vk));
        }
    return finishAvx2(y, e, w, v, k, n);
}

__attribute__((target("avx2"))) void adaptAvx2(float* w, const float* v, std::size_t n, float leak,
                                               float mu)
{
    const __m256 l8 = _mm256_set1_ps(leak);
    const __m256 m8 = _mm256_set1_ps(mu);
    std::size_t k = 0;
    // Steps of 8 rather than 32 are enough, since no sums are kept; at most 7 elements are left
    // for the scalar loop.
    for (; k + 8 <= n; k += 8) {
        const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(w + k), l8);
        _mm256_storeu_ps(w + k, _mm256_add_ps(scaled, _mm256_mul_ps(m8, _mm256_loadu_ps(v + k))));
    }
    adaptScalar(w + k, v + k, n - k, leak, mu);
}

// Each group of weights is loaded once, updated, stored and used for the prediction straight from
// the register.
__attribute__((target("avx2"))) Products adaptAndPredictAvx2(float* w, const float* v,
                                                             const float* next, std::size_t n,
                                                             float leak, float mu)
{
    const __m256 l8 = _mm256_set1_ps(leak);
    const __m256 m8 = _mm256_set1_ps(mu);
    __m256 y[4], e[4];
    for (int i = 0; i < 4; ++i)
        y[i] = e[i] = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        for (int i = 0; i < 4; ++i) {
            float* wk = w + k + 8 * i;
            const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(wk), l8);
            const __m256 adapted =
                _mm256_add_ps(scaled, _mm256_mul_ps(m8, _mm256_loadu_ps(v + k + 8 * i)));
            _mm256_storeu_ps(wk, adapted);
            const __m256 nk = _mm256_loadu_ps(next + k + 8 * i);
            y[i] = _mm256_add_ps(y[i], _mm256_mul_ps(adapted, nk));
            e[i] = _mm256_add_ps(e[i], _mm256_mul_ps(nk, nk));
        }
    // Comes before finishAvx2, which reads the tail of w and must see the new weights.
    adaptScalar(w + k, v + k, n - k, leak, mu);
    return finishAvx2(y, e, w, next, k, n);
}

// Lanes 0–15 in the first register of each pair, 16–31 in the second.
__attribute__((target("avx512f"), always_inline)) inline Products
finishAvx512(__m512 y0, __m512 y1, __m512 e0, __m512 e1, const float* w, const float* v,
             std::size_t k, std::size_t n)
{
    // Adding the two registers of a pair is the round of width 16; reduce16 does the rest. A tail
    // goes through memory, as in the AVX2 version.
    if (k == n)
        return {reduce16(_mm512_add_ps(y0, y1)), reduce16(_mm512_add_ps(e0, e1))};
    float py[lanes], pe[lanes];
    _mm512_storeu_ps(py, y0);
    _mm512_storeu_ps(py + 16, y1);
    _mm512_storeu_ps(pe, e0);
    _mm512_storeu_ps(pe + 16, e1);
    return finish(py, pe, w, v, k, n);
}

__attribute__((target("avx512f"))) Products predictAvx512(const float* w, const float* v,
                                                          std::size_t n)
{
    __m512 y0 = _mm512_setzero_ps(), y1 = _mm512_setzero_ps();
    __m512 e0 = _mm512_setzero_ps(), e1 = _mm512_setzero_ps();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const __m512 w0 = _mm512_loadu_ps(w + k), w1 = _mm512_loadu_ps(w + k + 16);
        const __m512 v0 = _mm512_loadu_ps(v + k), v1 = _mm512_loadu_ps(v + k + 16);
        y0 = _mm512_add_ps(y0, _mm512_mul_ps(w0, v0));
        y1 = _mm512_add_ps(y1, _mm512_mul_ps(w1, v1));
        e0 = _mm512_add_ps(e0, _mm512_mul_ps(v0, v0));
        e1 = _mm512_add_ps(e1, _mm512_mul_ps(v1, v1));
    }
    return finishAvx512(y0, y1, e0, e1, w, v, k, n);
}

// Up to 15 elements are left for the scalar loop, which applies the same formula one by one.
__attribute__((target("avx512f"))) void adaptAvx512(float* w, const float* v, std::size_t n,
                                                    float leak, float mu)
{
    const __m512 l16 = _mm512_set1_ps(leak);
    const __m512 m16 = _mm512_set1_ps(mu);
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512 scaled = _mm512_mul_ps(_mm512_loadu_ps(w + k), l16);
        _mm512_storeu_ps(w + k, _mm512_add_ps(scaled, _mm512_mul_ps(m16, _mm512_loadu_ps(v + k))));
    }
    adaptScalar(w + k, v + k, n - k, leak, mu);
}

__attribute__((target("avx512f"))) Products adaptAndPredictAvx512(float* w, const float* v,
                                                                  const float* next, std::size_t n,
                                                                  float leak, float mu)
{
    const __m512 l16 = _mm512_set1_ps(leak);
    const __m512 m16 = _mm512_set1_ps(mu);
    __m512 y[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    __m512 e[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    std::size_t k = 0;
    // Register i covers lanes 16i to 16i + 15. The prediction uses the adapted weights, not the
    // ones loaded.
    for (; k + lanes <= n; k += lanes)
        for (int i = 0; i < 2; ++i) {
            float* wk = w + k + 16 * i;
            const __m512 scaled = _mm512_mul_ps(_mm512_loadu_ps(wk), l16);
            const __m512 adapted =
                _mm512_add_ps(scaled, _mm512_mul_ps(m16, _mm512_loadu_ps(v + k + 16 * i)));
            _mm512_storeu_ps(wk, adapted);
            const __m512 nk = _mm512_loadu_ps(next + k + 16 * i);
            y[i] = _mm512_add_ps(y[i], _mm512_mul_ps(adapted, nk));
            e[i] = _mm512_add_ps(e[i], _mm512_mul_ps(nk, nk));
        }
    adaptScalar(w + k, v + k, n - k, leak, mu);
    return finishAvx512(y[0], y[1], e[0], e[1], w, next, k, n);
}

} // namespace

// Ordered from narrowest to widest, which nlmsKernels relies on when it takes the last entry. A
// new version belongs at the place its width gives it. The scalar entry has no condition, so the
// list is never empty.
std::vector<std::pair<std::string, NlmsKernels>> supportedNlmsKernels()
{
    // Needed before the support checks if this runs during static initialisation, when the
    // processor data may not be set up yet.
    __builtin_cpu_init();
    std::vector<std::pair<std::string, NlmsKernels>> kernels{
        {"scalar", {predictScalar, adaptScalar, adaptAndPredictScalar}}};
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({"avx2", {predictAvx2, adaptAvx2, adaptAndPredictAvx2}});
    if (__builtin_cpu_supports("avx512f"))
        kernels.push_back({"avx512f", {predictAvx512, adaptAvx512, adaptAndPredictAvx512}});
    return kernels;
}

const NlmsKernels& nlmsKernels()
{
    // Detected once, on the first call, and thread-safe as a local static. The entry is copied
    // because the list is a temporary.
    static const NlmsKernels kernels = supportedNlmsKernels().back().second;
    return kernels;
}

} // namespace ketravo::audio::detail
