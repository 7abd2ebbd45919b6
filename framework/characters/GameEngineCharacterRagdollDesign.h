#pragma once
// The constant tables a ragdoll figure is built from: bodies with their shapes, joints between
// body rows, and sprites. Lengths are in the figure's own units, turned into metres by the
// builder (see RagdollUnits).
#include <cstdint>

#include "framework/characters/GameEngineCharacterRagdoll.h"

enum class RagdollShape : uint8_t { Circle, Box, Polygon };

// Side and simple figures: table values are u = 0.285 x scale points, positions in points.
// Detailed figure: table values are metres x v = 3 x scale, added to the position in metres.
enum class RagdollUnits : uint8_t { Points, Metres };

struct RagdollBodyRow {
    RagdollPart part;  // None: a bare body without physic object
    RagdollShape shape;
    float a, b;                // circle radius, or box half extents
    const float* vertices;     // polygon: x, y pairs in order
    int32_t vertexCount;
    float x, y;                // offset from the figure's position
    float densityFactor;
    uint16_t category, mask;
    int16_t group;
};

struct RagdollJointRow {
    int32_t index;  // in the joints table
    RagdollJoint joint;
    int32_t bodyA, bodyB;  // rows of the body table
    float x, y;            // world anchor, offset like a body
    float lower, upper;    // degrees
};

struct RagdollSpriteRow {
    RagdollPart part;
    const char* frame;
};

struct RagdollDesign {
    const char* who;  // class name for log lines
    RagdollUnits units;
    float unitsPerScale;  // 0.285 or 3
    const RagdollBodyRow* bodies;
    int32_t bodyCount;
    const RagdollJointRow* joints;
    int32_t jointCount;
    const int32_t* nullIndices;
    int32_t nullCount;
    RagdollPart lTop, rTop, lBottom, rBottom;
};

// The side and simple figures are dressed alike, in this order.
inline constexpr RagdollSpriteRow kRagdollSimpleSprites[] = {
    {RagdollPart::Head, "ragdollHead.png"},
    {RagdollPart::Chest, "ragdollTorsoUpper.png"},
    {RagdollPart::Stomach, "ragdollTorsoMiddle.png"},
    {RagdollPart::Pelvis, "ragdollTorsoLower.png"},
    {RagdollPart::LUpperArm, "ragdollUpperArmLeft.png"},
    {RagdollPart::RUpperArm, "ragdollUpperArmRight.png"},
    {RagdollPart::LForearm, "ragdollLowerArmLeft.png"},
    {RagdollPart::RForearm, "ragdollLowerArmRight.png"},
    {RagdollPart::LThigh, "ragdollUpperLegLeft.png"},
    {RagdollPart::RThigh, "ragdollUpperLegRight.png"},
    {RagdollPart::LCalf, "ragdollLowerLegLeft.png"},
    {RagdollPart::RCalf, "ragdollLowerLegRight.png"},
};
