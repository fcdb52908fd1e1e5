#pragma once

// Pictures drawn by a pattern, among them red and black stripes of one to three pixels that change across
// their width only, and what an exact reduction makes of a row of the stripes: so a test can tell a
// picture drawn at the device's pixels from one reduced to fewer and enlarged.

#include "tests/SolidBmp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// A 24-bit BMP whose pixel (x, y), counted from the top, is colour(x, y) as {r, g, b}.
template <typename Colour> std::vector<uint8> PatternBmp(int32 width, int32 height, Colour colour)
{
    std::vector<uint8> data = SolidBmp(width, height, 0, 0, 0);
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const std::array<uint8, 3> rgb = colour(x, y);
            uint8* at = &data[54 + size_t(height - 1 - y) * row + size_t(x) * 3]; // rows bottom-up
            at[0] = rgb[2], at[1] = rgb[1], at[2] = rgb[0];
        }
    }
    return data;
}

// The red of each column of a picture width pixels wide.
inline std::vector<double> StripeColumns(int width)
{
    std::vector<double> columns(size_t(std::max(width, 0)));
    for (size_t i = 0; i < columns.size(); i++)
        columns[i] = (i / (1 + i % 3)) % 2 != 0 ? 255 : 0;
    return columns;
}

// The stripes as a width x height BMP.
inline std::vector<uint8> StripesBmp(int32 width, int32 height)
{
    const std::vector<double> columns = StripeColumns(width);
    return PatternBmp(width, height, [&](int32 x, int32) {
        return std::array<uint8, 3>{uint8(columns[size_t(x)]), 0, 0};
    });
}

// A row of columns reduced to device columns, each the area average of the picture's columns it covers,
// then each enlarged to enlarge columns.
inline std::vector<double> ReducedRow(const std::vector<double>& columns, int device, int enlarge)
{
    const double step = double(columns.size()) / device;
    std::vector<double> row;
    for (int j = 0; j < device; j++) {
        double sum = 0;
        const double from = j * step;
        const double to = (j + 1) * step;
        for (int i = int(from); i < int(columns.size()) && i < to; i++)
            sum += columns[size_t(i)] * (std::min<double>(i + 1, to) - std::max<double>(i, from));
        for (int k = 0; k < enlarge; k++)
            row.push_back(sum / step);
    }
    return row;
}

// The mean difference between a row as shown and the start of a row as expected.
inline double MeanRowDifference(const std::vector<double>& shown, const std::vector<double>& expected)
{
    double sum = 0;
    for (size_t x = 0; x < shown.size() && x < expected.size(); x++)
        sum += std::abs(shown[x] - expected[x]);
    return shown.empty() ? 0 : sum / double(shown.size());
}
