// Rectangles of the engine: the value of a rectangle field (four int4
// coordinates, the low corner then the high corner) and the operations the
// R-tree and rectangle predicates are built from.
//
// Invariants
//  - Areas are computed in 128 bits: a side of two int4 coordinates spans up
//    to 2^32 - 1, so one area reaches about 1.8e19 and a difference of areas
//    twice that, beyond any 64-bit integer. Nothing here overflows for any
//    coordinates, a rectangle whose high corner lies below its low one
//    included (its area is then zero or negative).
//  - Edges belong to a rectangle: rectangles that only touch overlap, and a
//    rectangle contains itself.
//
// On disk: a rectangle is 16 bytes, lowX, lowY, highX, highY, each int4
// little-endian (in records and in R-tree branches). Pure functions; any
// caller, no lock.
#pragma once

#include <cstdint>

struct dbRectangle {
    int32_t lowX;
    int32_t lowY;
    int32_t highX;
    int32_t highY;

    friend bool operator==(const dbRectangle&, const dbRectangle&) = default;
};
static_assert(sizeof(dbRectangle) == 16);

using dbRectangleArea = __int128;

inline dbRectangleArea rectangleArea(const dbRectangle& r) {
    return dbRectangleArea(int64_t(r.highX) - r.lowX) * (int64_t(r.highY) - r.lowY);
}

// The least rectangle covering both: minima of the low corners, maxima of
// the high ones.
inline dbRectangle rectangleJoin(const dbRectangle& a, const dbRectangle& b) {
    return {a.lowX < b.lowX ? a.lowX : b.lowX, a.lowY < b.lowY ? a.lowY : b.lowY, a.highX > b.highX ? a.highX : b.highX,
            a.highY > b.highY ? a.highY : b.highY};
}

// The rectangles share at least one point.
inline bool rectanglesOverlap(const dbRectangle& a, const dbRectangle& b) {
    return a.lowX <= b.highX && b.lowX <= a.highX && a.lowY <= b.highY && b.lowY <= a.highY;
}

// a contains b: b's low corner is not below a's, b's high corner not above a's.
inline bool rectangleContains(const dbRectangle& a, const dbRectangle& b) {
    return a.lowX <= b.lowX && a.lowY <= b.lowY && b.highX <= a.highX && b.highY <= a.highY;
}

// How a stored rectangle R must stand to a search rectangle K; the values
// are the relation codes of an R-tree search.
enum dbRectangleRelation : int32_t {
    rectEquals = 0,            // R equals K
    rectOverlaps = 1,          // R and K share a point
    rectStrictlyContains = 2,  // R contains K and differs from it
    rectContains = 3,          // R contains K
    rectStrictlyInside = 4,    // R lies inside K and differs from it
    rectInside = 5,            // R lies inside K
};
constexpr int32_t dbRectangleRelationCount = 6;

// The relation holds between R and K; a code outside 0..5 holds for nothing.
inline bool rectangleRelates(int32_t relation, const dbRectangle& r, const dbRectangle& k) {
    switch (relation) {
        case rectEquals: return r == k;
        case rectOverlaps: return rectanglesOverlap(r, k);
        case rectStrictlyContains: return rectangleContains(r, k) && !(r == k);
        case rectContains: return rectangleContains(r, k);
        case rectStrictlyInside: return rectangleContains(k, r) && !(r == k);
        case rectInside: return rectangleContains(k, r);
        default: return false;
    }
}
