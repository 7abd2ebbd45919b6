/*
 * Builds the front-view ragdoll from constant tables. kBodies gives each part its shape, sizes and
 * offset: left parts sit at negative x and right parts at the same positive x. kJoints joins pairs
 * of rows with an anchor and two limits, and kDesign bundles both tables with their counts.
 * initWithWorld runs initFigure, then createPhysicObjects, which builds the design and adds
 * sprites from kRagdollSimpleSprites only when that build succeeds.
 */
#include "framework/characters/GameEngineCharacterRagdollSimple.h"

#include <iterator>

#include "framework/characters/GameEngineCharacterRagdollDesign.h"

namespace {

using P = RagdollPart;
using J = RagdollJoint;
constexpr RagdollShape kCircle = RagdollShape::Circle;
constexpr RagdollShape kBox = RagdollShape::Box;

// One category and group 0: the figure's parts collide with each other except across a joint.
constexpr RagdollBodyRow kBodies[] = {
    {P::Head, kCircle, 12.5f, 0, nullptr, 0, 0, 0, 1, 1, 0xFFFF, 0},
    {P::Chest, kBox, 15, 10, nullptr, 0, 0, -28, 1, 1, 0xFFFF, 0},
    {P::Stomach, kBox, 15, 10, nullptr, 0, 0, -43, 1, 1, 0xFFFF, 0},
    {P::Pelvis, kBox, 15, 10, nullptr, 0, 0, -58, 1, 1, 0xFFFF, 0},
    {P::LUpperArm, kBox, 18, 6.5f, nullptr, 0, -30, -20, 1, 1, 0xFFFF, 0},
    {P::RUpperArm, kBox, 18, 6.5f, nullptr, 0, 30, -20, 1, 1, 0xFFFF, 0},
    {P::LForearm, kBox, 17, 6, nullptr, 0, -57, -20, 1, 1, 0xFFFF, 0},
    {P::RForearm, kBox, 17, 6, nullptr, 0, 57, -20, 1, 1, 0xFFFF, 0},
    {P::LThigh, kBox, 7.5f, 22, nullptr, 0, -8, -85, 1, 1, 0xFFFF, 0},
    {P::RThigh, kBox, 7.5f, 22, nullptr, 0, 8, -85, 1, 1, 0xFFFF, 0},
    {P::LCalf, kBox, 6, 20, nullptr, 0, -8, -120, 1, 1, 0xFFFF, 0},
    {P::RCalf, kBox, 6, 20, nullptr, 0, 8, -120, 1, 1, 0xFFFF, 0},
};

// These names follow the order of kBodies exactly, and the joint rows refer to bodies only through
// them; reordering one table without the other would join the wrong bodies.
enum Row { Head, Chest, Stomach, Pelvis, LUpperArm, RUpperArm, LForearm, RForearm, LThigh, RThigh, LCalf, RCalf };

// Left and right limits mirror each other: the left range [a, b] becomes [-b, -a] on the right. So
// the left shoulder's -85..130 turns into the right shoulder's -130..85, and the left knee's
// -25..115 into the right knee's -115..25.
constexpr RagdollJointRow kJoints[] = {
    {0, J::UpperNeck, Chest, Head, 0, -15, -40, 40},
    {1, J::LShoulder, Chest, LUpperArm, -18, -20, -85, 130},
    {2, J::RShoulder, Chest, RUpperArm, 18, -20, -130, 85},
    {3, J::LElbow, LUpperArm, LForearm, -45, -20, -130, 10},
    {4, J::RElbow, RUpperArm, RForearm, 45, -20, -10, 130},
    {5, J::UpperAbs, Chest, Stomach, 0, -35, -15, 15},
    {6, J::LowerAbs, Stomach, Pelvis, 0, -50, -15, 15},
    {7, J::LHip, Pelvis, LThigh, -8, -72, -25, 45},
    {8, J::RHip, Pelvis, RThigh, 8, -72, -45, 25},
    {9, J::LKnee, LThigh, LCalf, -8, -105, -25, 115},
    {10, J::RKnee, RThigh, RCalf, 8, -105, -115, 25},
};
// The one null index, 11, comes right after the last joint row, whose index is 10.
constexpr int32_t kNullIndices[] = {11};

constexpr RagdollDesign kDesign = {
    "GameEngineCharacterRagdollSimple", RagdollUnits::Points, 0.285f, kBodies, std::size(kBodies), kJoints,
    std::size(kJoints), kNullIndices, std::size(kNullIndices), P::LForearm, P::RForearm, P::LCalf, P::RCalf,
};

}  // namespace

GameEngineCharacterRagdollSimple* GameEngineCharacterRagdollSimple::ragdollWithWorld(GameEnginePhysicWorld* world,
                                                                                 CGPoint position, float scale) {
    auto* r = new GameEngineCharacterRagdollSimple();
    // The new object is handed to autoreleasedIf together with whether initWithWorld succeeded.
    return autoreleasedIf(r, r->initWithWorld(world, position, scale));
}

bool GameEngineCharacterRagdollSimple::initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale) {
    // createPhysicObjects is reached only when initFigure returns true.
    return initFigure(world, position, scale, 1.5f, 0.4f, 0.1f) && createPhysicObjects(position);
}

bool GameEngineCharacterRagdollSimple::createPhysicObjects(CGPoint position) {
    // A failed build returns before addSprites, so no sprites are added in that case.
    if (!buildFromDesign(kDesign, position)) return false;
    addSprites();
    return true;
}

void GameEngineCharacterRagdollSimple::addSprites() {
    addSpritesFromTable(kRagdollSimpleSprites, std::size(kRagdollSimpleSprites));
}
