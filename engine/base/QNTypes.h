#pragma once
// The engine's small value types shared by nodes, drawing and actions.
#include <cstdint>

struct _qnColor3B {
    uint8_t r, g, b;
    bool operator==(const _qnColor3B&) const = default;
};
struct _qnColor4B {
    uint8_t r, g, b, a;
    bool operator==(const _qnColor4B&) const = default;
};
struct _qnColor4F {
    float r, g, b, a;
    bool operator==(const _qnColor4F&) const = default;
};
struct _qnColor3F {
    float r, g, b;
    bool operator==(const _qnColor3F&) const = default;
};
struct _qnVertex2F {
    float x, y;
};
struct _qnVertex3F {
    float x, y, z;
};
struct _qnTex2F {
    float u, v;
};
// Interleaved position, colour and texture coordinates.
struct _qnV3F_C4B_T2F {
    _qnVertex3F vertices;
    _qnColor4B colors;
    _qnTex2F texCoords;
};
// The same in 2D: 20 bytes a vertex.
struct _qnV2F_C4B_T2F {
    _qnVertex2F vertices;
    _qnColor4B colors;
    _qnTex2F texCoords;
};
// Top left, bottom left, top right, bottom right.
struct _qnV3F_C4B_T2F_Quad {
    _qnV3F_C4B_T2F tl, bl, tr, br;
};
struct _qnBlendFunc {
    unsigned src, dst;
};

inline constexpr _qnColor3B qnWHITE{255, 255, 255};
