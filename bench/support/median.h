#pragma once
// The middle value of a benchmark's samples (the upper middle of an even count).

#include <algorithm>
#include <vector>

namespace ketravo::bench {

inline double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace ketravo::bench
