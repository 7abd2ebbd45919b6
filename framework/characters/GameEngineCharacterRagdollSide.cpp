/*
 * Builds the side-view ragdoll from constant tables. kBodies gives each body its shape, sizes and
 * offset, kJoints joins pairs of those rows with an anchor and two limits, and kDesign bundles
 * both tables with their counts for buildFromDesign. initWithWorld runs initFigure first, then
 * createPhysicObjects, which builds the design and only then adds sprites. Left and right limb
 * rows carry the same offsets, so in the side view the two sides lie on top of each other.
 */
#include "framework/characters/GameEngineCharacterRagdollSide.h"

#include <iterator>

#include "framework/characters/GameEngineCharacterRagdollDesign.h"

namespace {

using P = RagdollPart;
using J = RagdollJoint;
constexpr RagdollShape kCircle = RagdollShape::Circle;
constexpr RagdollShape kBox = RagdollShape::Box;

// Arms sit in category 2 and leave each other alone; group -1 keeps the figure from colliding
// with itself. The feet are bare bodies.
constexpr RagdollBodyRow kBodies[] = {
    {P::Head, kCircle, 12.5f, 0, nullptr, 0, 0, 0, 1, 1, 0xFFFF, -1},
    {P::Chest, kBox, 15, 10, nullptr, 0, 0, -28, 1, 1, 0xFFFF, -1},
    {P::Stomach, kBox, 15, 10, nullptr, 0, 0, -43, 1, 1, 0xFFFF, -1},
    {P::Pelvis, kBox, 15, 10, nullptr, 0, 0, -58, 1, 1, 0xFFFF, -1},
    {P::LUpperArm, kBox, 18, 6.5f, nullptr, 0, 18, -20, 1, 2, 0xFFFD, -1},
    {P::RUpperArm, kBox, 18, 6.5f, nullptr, 0, 18, -20, 1, 2, 0xFFFD, -1},
    {P::LForearm, kBox, 17, 6, nullptr, 0, 45, -20, 1, 2, 0xFFFD, -1},
    {P::RForearm, kBox, 17, 6, nullptr, 0, 45, -20, 1, 2, 0xFFFD, -1},
    {P::LThigh, kBox, 7.5f, 22, nullptr, 0, 0, -85, 0.9f, 1, 0xFFFF, -1},
    {P::RThigh, kBox, 7.5f, 22, nullptr, 0, 0, -85, 1, 1, 0xFFFF, -1},
    {P::LCalf, kBox, 6, 20, nullptr, 0, 0, -120, 1, 1, 0xFFFF, -1},
    {P::RCalf, kBox, 6, 20, nullptr, 0, 0, -120, 0.9f, 1, 0xFFFF, -1},
    {P::None, kBox, 12, 4, nullptr, 0, 5, -132, 1, 1, 0xFFFF, -1},  // left foot
    {P::None, kBox, 12, 4, nullptr, 0, 5, -132, 1, 1, 0xFFFF, -1},  // right foot
};

// Names each kBodies row by its place in that table, so this order must match kBodies row for row;
// the joint table refers to bodies only through these names, and reordering one table without the
// other would join the wrong bodies.
enum Row { Head, Chest, Stomach, Pelvis, LUpperArm, RUpperArm, LForearm, RForearm, LThigh, RThigh, LCalf, RCalf,
           LeftFoot, RightFoot };

// The two shoulders hang at different points.
constexpr RagdollJointRow kJoints[] = {
    {0, J::UpperNeck, Chest, Head, 0, -15, -40, 40},
    {1, J::LShoulder, Chest, LUpperArm, -3, -20, -130, 85},
    {2, J::RShoulder, Chest, RUpperArm, -12, -20, -130, 85},
    {3, J::LElbow, LUpperArm, LForearm, 33, -20, -10, 130},
    {4, J::RElbow, RUpperArm, RForearm, 33, -20, -10, 130},
    {5, J::UpperAbs, Chest, Stomach, 0, -35, -15, 15},
    {6, J::LowerAbs, Stomach, Pelvis, 0, -50, -15, 15},
    {7, J::LHip, Pelvis, LThigh, 0, -72, -130, 0},
    {8, J::RHip, Pelvis, RThigh, 0, -72, -130, 0},
    {9, J::LKnee, LThigh, LCalf, 0, -105, -150, 0},
    {10, J::RKnee, RThigh, RCalf, 0, -105, -150, 0},
    {12, J::LAnkle, LCalf, LeftFoot, 0, -132, -30, 30},
    {13, J::RAnkle, RCalf, RightFoot, 0, -132, -30, 30},
};
// A walk of the table that stops at the first null sees the first 11 joints only.
constexpr int32_t kNullIndices[] = {11, 14};

// Both tables go in with their counts taken by std::size, so adding or removing a row needs no
// count changed by hand here; the first field is the class name as a string.
constexpr RagdollDesign kDesign = {
    "GameEngineCharacterRagdollSide", RagdollUnits::Points, 0.285f, kBodies, std::size(kBodies), kJoints,
    std::size(kJoints), kNullIndices, std::size(kNullIndices), P::LForearm, P::RForearm, P::LCalf, P::RCalf,
};

}  // namespace

GameEngineCharacterRagdollSide* GameEngineCharacterRagdollSide::ragdollWithWorld(GameEnginePhysicWorld* world,
                                                                                 CGPoint position, float scale) {
    // The new object is handed to autoreleasedIf together with the result of initWithWorld, and
    // the caller gets what autoreleasedIf returns.
    auto* r = new GameEngineCharacterRagdollSide();
    return autoreleasedIf(r, r->initWithWorld(world, position, scale));
}

bool GameEngineCharacterRagdollSide::initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale) {
    // Because && stops at the first false, createPhysicObjects runs only after initFigure has
    // succeeded.
    return initFigure(world, position, scale, 1.5f, 0.4f, 0.1f) && createPhysicObjects(position);
}

bool GameEngineCharacterRagdollSide::createPhysicObjects(CGPoint position) {
    // A failed build returns false before addSprites, so no sprites are added when buildFromDesign
    // reports failure.
    if (!buildFromDesign(kDesign, position)) return false;
    addSprites();
    return true;
}

// Uses the same kRagdollSimpleSprites table as GameEngineCharacterRagdollSimple; addSprites is
// virtual, so a subclass can pass in its own table instead.
void GameEngineCharacterRagdollSide::addSprites() {
    addSpritesFromTable(kRagdollSimpleSprites, std::size(kRagdollSimpleSprites));
}
