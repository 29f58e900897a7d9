#pragma once

#include <cstdint>
#include <span>

namespace orvik {

// A point in screen points (or in grid units, where a function says so).
struct IconPoint {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const IconPoint&, const IconPoint&) = default;
};

// Straight (not premultiplied) RGBA, alpha last.
struct IconColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr bool is_opaque() const { return a == 255; }
    constexpr bool is_transparent() const { return r == 0 && g == 0 && b == 0 && a == 0; }

    friend bool operator==(const IconColor&, const IconColor&) = default;
};

inline constexpr IconColor kTransparent{};

struct IconStroke {
    float width = 0.0f;
    IconColor color{};

    // An empty stroke draws nothing; shapes that only fill carry one.
    static constexpr IconStroke none() { return {}; }
    constexpr bool is_empty() const { return !(width > 0.0f) || color.is_transparent(); }

    friend bool operator==(const IconStroke&, const IconStroke&) = default;
};

// Where a rectangle's stroke lies relative to its edge.
enum class StrokePlacement : std::uint8_t { Inside, Centred, Outside };

// The three shapes icons are made of. The icon code computes every point and
// hands finished shapes over; tessellation, anti-aliasing and clipping belong to
// the implementation. Paths and circles have their stroke centred on the outline.
class IconPainter {
public:
    virtual ~IconPainter() = default;

    virtual void circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) = 0;
    virtual void path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) = 0;
    // corner_radius is in whole points and applies to all four corners.
    virtual void rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill, IconStroke stroke,
                      StrokePlacement placement) = 0;
};

}  // namespace orvik
