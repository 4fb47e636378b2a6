#pragma once
// The three-lobe Lanczos window and the six tap weights of a position.
#include <cstddef>
#include <cstdint>

// 301 entries, 100 per unit of distance (0 to 3), then zeros.
constexpr int kLanczosWindowTableSize = 307;
extern const float LanczosWindowTable[kLanczosWindowTableSize];
// The name under which the processor-specific weight routines know the table.
inline const float* const LanczosSincTable = LanczosWindowTable;

// For each of the n fractions (position minus base sample, in [0, 1) give or take 1e-7),
// six weights for the samples base - 2 to base + 3, normalised to sum 1. n <= 0 writes nothing.
void LanczosWeights_Type0(const float* fractions, int32_t n, float* weights);
