/*
 * Holds a pair of floats and adds, subtracts and compares them coordinate by coordinate.
 */
#pragma once

// A point in the kits' float coordinates.
class BPoint {
public:
    float x = 0;
    float y = 0;

    constexpr BPoint() = default;
    constexpr BPoint(float x, float y)
        : x(x)
        , y(y)
    {
    }

    void Set(float new_x, float new_y)
    {
        x = new_x;
        y = new_y;
    }

    constexpr BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
    constexpr BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }
    BPoint& operator+=(const BPoint& other)
    {
        x += other.x;
        y += other.y;
        return *this;
    }
    BPoint& operator-=(const BPoint& other)
    {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    // Compares exactly, so points that were computed in different ways can differ by a rounding
    // error.
    constexpr bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
    constexpr bool operator!=(const BPoint& other) const { return !(*this == other); }
};

// Being inline, this is one object shared by all the files that include the header.
inline constexpr BPoint B_ORIGIN(0, 0);
