/*
 * Defines the detailed figure: 17 bodies in metre units, 16 limited revolute joints and 17
 * sprites, all held in constant tables that the shared builder reads. Creation goes through
 * ragdollWithWorld to initWithWorld. That sets the material through initFigure, builds the bodies
 * and joints, and then dresses them. A failed set-up or build fails the whole init, and in that
 * case no sprites are added. Unlike the base, the figure's position is read from the chest.
 */
#include "framework/characters/GameEngineCharacterRagdollDetailed.h"

#include <iterator>

#include "framework/characters/GameEngineCharacterRagdollDesign.h"
#include "framework/physics/GameEnginePhysicObject.h"

namespace {

using P = RagdollPart;
using J = RagdollJoint;
constexpr RagdollShape kCircle = RagdollShape::Circle;
constexpr RagdollShape kPolygon = RagdollShape::Polygon;

// Body-local outlines; left and right limbs share them.
constexpr float kFoot[] = {-0.112f, 0.055f, -0.122f, -0.055f, 0.122f, -0.053f, 0.12f, -0.023f, -0.028f, 0.055f};
// Four x, y pairs, so four vertices. Polygon rows need between 3 and b2_maxPolygonVertices points.
constexpr float kCalf[] = {-0.058f, -0.2f, 0.031f, -0.2f, 0.058f, 0.2f, -0.052f, 0.2f};
constexpr float kThigh[] = {-0.09f, -0.155f, 0.016f, -0.155f, 0.09f, 0.155f, -0.085f, 0.155f};
constexpr float kPelvis[] = {-0.089f, -0.091f, 0.084f, -0.089f, 0.126f, 0.091f, -0.081f, 0.091f, -0.126f, 0.01f};
constexpr float kStomach[] = {-0.103f, -0.094f, 0.093f, -0.094f, 0.103f, 0.094f, -0.091f, 0.094f};
constexpr float kChest[] = {-0.083f, -0.124f, 0.109f, -0.124f, 0.003f, 0.124f, -0.109f, 0.124f};
constexpr float kNeck[] = {-0.058f, -0.029f, 0.053f, -0.029f, 0.058f, 0.019f, -0.042f, 0.03f};
constexpr float kUpperArm[] = {-0.025f, -0.138f, 0.042f, -0.138f, 0.052f, 0.138f, -0.039f, 0.138f, -0.053f, 0.051f};
constexpr float kForearm[] = {-0.034f, -0.121f, 0.022f, -0.121f, 0.034f, 0.121f, -0.028f, 0.121f};
constexpr float kHand[] = {-0.047f, -0.068f, 0.01f, -0.079f, 0.047f, 0.028f, 0.014f, 0.079f, -0.039f, 0.079f};

// Expands to the vertex pointer and the pair count: kFoot has 10 floats, so 5 vertices.
#define OUTLINE(v) v, static_cast<int32_t>(std::size(v) / 2)

// In creation order, which is also the order of the physic objects.
constexpr RagdollBodyRow kBodies[] = {
    {P::LFoot, kPolygon, 0, 0, OUTLINE(kFoot), 0.023f, -0.813f, 1, 1, 0xFFFF, -1},
    {P::RFoot, kPolygon, 0, 0, OUTLINE(kFoot), 0.023f, -0.813f, 1, 1, 0xFFFF, -1},
    {P::LCalf, kPolygon, 0, 0, OUTLINE(kCalf), -0.03f, -0.555f, 1, 1, 0xFFFF, -1},
    {P::RCalf, kPolygon, 0, 0, OUTLINE(kCalf), -0.03f, -0.555f, 1, 1, 0xFFFF, -1},
    {P::LThigh, kPolygon, 0, 0, OUTLINE(kThigh), 0.011f, -0.204f, 1, 1, 0xFFFF, -1},
    {P::RThigh, kPolygon, 0, 0, OUTLINE(kThigh), 0.011f, -0.204f, 1, 1, 0xFFFF, -1},
    {P::Pelvis, kPolygon, 0, 0, OUTLINE(kPelvis), 0.016f, 0.041f, 1, 1, 0xFFFF, -1},
    {P::Stomach, kPolygon, 0, 0, OUTLINE(kStomach), 0.049f, 0.225f, 1, 1, 0xFFFF, -1},
    {P::Chest, kPolygon, 0, 0, OUTLINE(kChest), 0.042f, 0.447f, 1, 1, 0xFFFF, -1},
    {P::Neck, kPolygon, 0, 0, OUTLINE(kNeck), -0.006f, 0.602f, 1, 1, 0xFFFF, -1},
    {P::Head, kCircle, 0.115f, 0, nullptr, 0, 0.022f, 0.738f, 1, 1, 0xFFFF, -1},
    {P::LUpperArm, kPolygon, 0, 0, OUTLINE(kUpperArm), -0.01f, 0.425f, 1, 1, 0xFFFF, -1},
    {P::RUpperArm, kPolygon, 0, 0, OUTLINE(kUpperArm), -0.01f, 0.425f, 1, 1, 0xFFFF, -1},
    {P::LForearm, kPolygon, 0, 0, OUTLINE(kForearm), -0.001f, 0.164f, 1, 1, 0xFFFF, -1},
    {P::RForearm, kPolygon, 0, 0, OUTLINE(kForearm), -0.001f, 0.164f, 1, 1, 0xFFFF, -1},
    {P::LHand, kPolygon, 0, 0, OUTLINE(kHand), 0.001f, -0.037f, 1, 1, 0xFFFF, -1},
    {P::RHand, kPolygon, 0, 0, OUTLINE(kHand), 0.001f, -0.037f, 1, 1, 0xFFFF, -1},
};
#undef OUTLINE

// Row numbers of kBodies in the same order, used by the joint table's bodyA and bodyB. Reordering
// kBodies means reordering this enum as well.
enum Row { LFoot, RFoot, LCalf, RCalf, LThigh, RThigh, Pelvis, Stomach, Chest, Neck, Head, LUpperArm, RUpperArm,
           LForearm, RForearm, LHand, RHand };

// The head hangs on the chest, not on the neck; the elbows bend different ways.
constexpr RagdollJointRow kJoints[] = {
    {0, J::LAnkle, LFoot, LCalf, -0.045f, -0.75f, -30, 30},
    {1, J::RAnkle, RFoot, RCalf, -0.045f, -0.75f, -30, 30},
    {2, J::LKnee, LCalf, LThigh, -0.03f, -0.355f, 0, 150},
    {3, J::RKnee, RCalf, RThigh, -0.03f, -0.355f, 0, 150},
    {4, J::LHip, LThigh, Pelvis, 0.005f, -0.045f, -130, 0},
    {5, J::RHip, RThigh, Pelvis, 0.005f, -0.045f, -130, 0},
    {6, J::LowerAbs, Pelvis, Stomach, 0.035f, 0.135f, -30, 30},
    {7, J::UpperAbs, Stomach, Chest, 0.045f, 0.32f, -30, 10},
    {8, J::LowerNeck, Chest, Neck, 0.045f, 0.32f, -10, 10},
    {9, J::UpperNeck, Chest, Head, -0.005f, 0.63f, -35, 45},
    {10, J::LShoulder, Chest, LUpperArm, -0.015f, 0.545f, -60, 180},
    {11, J::RShoulder, Chest, RUpperArm, -0.015f, 0.545f, -60, 180},
    {12, J::LElbow, LForearm, LUpperArm, -0.005f, 0.29f, -60, 180},
    {13, J::RElbow, RForearm, RUpperArm, -0.005f, 0.29f, -160, 0},
    {14, J::LWrist, LHand, LForearm, -0.01f, 0.045f, -10, 10},
    {15, J::RWrist, RHand, RForearm, -0.01f, 0.045f, -10, 10},
};
// Slot 16 of the 32-entry joints table is cleared after building; the joint rows fill slots 0 to
// 15.
constexpr int32_t kNullIndices[] = {16};

// Metres at 3 per scale. At scale 1 the feet sit 0.813 x 3 = 2.439 m below the position, and the
// head radius is 0.115 x 3 = 0.345 m. The hands are the top corners and the feet the bottom ones.
constexpr RagdollDesign kDesign = {
    "GameEngineCharacterRagdollDetailed", RagdollUnits::Metres, 3, kBodies, std::size(kBodies), kJoints,
    std::size(kJoints), kNullIndices, std::size(kNullIndices), P::LHand, P::RHand, P::LFoot, P::RFoot,
};

// Left limbs behind, the right arm in front: all at one z, so the batch keeps this order.
constexpr RagdollSpriteRow kSprites[] = {
    {P::LThigh, "ragdollDetailedThigh.png"},     {P::LCalf, "ragdollDetailedCalf.png"},
    {P::LFoot, "ragdollDetailedFoot.png"},       {P::LUpperArm, "ragdollDetailedUpperArm.png"},
    {P::LForearm, "ragdollDetailedLowerArm.png"}, {P::LHand, "ragdollDetailedHand.png"},
    {P::RThigh, "ragdollDetailedThigh.png"},     {P::RCalf, "ragdollDetailedCalf.png"},
    {P::RFoot, "ragdollDetailedFoot.png"},       {P::Neck, "ragdollDetailedNeck.png"},
    {P::Chest, "ragdollDetailedChest.png"},      {P::Stomach, "ragdollDetailedStomach.png"},
    {P::Pelvis, "ragdollDetailedPelvis.png"},    {P::Head, "ragdollDetailedHead.png"},
    {P::RUpperArm, "ragdollDetailedUpperArm.png"}, {P::RForearm, "ragdollDetailedLowerArm.png"},
    {P::RHand, "ragdollDetailedHand.png"},
};

}  // namespace

// Allocates the figure and passes it, together with the result of its init, to autoreleasedIf.
GameEngineCharacterRagdollDetailed* GameEngineCharacterRagdollDetailed::ragdollWithWorld(GameEnginePhysicWorld* world,
                                                                                         CGPoint position,
                                                                                         float scale) {
    auto* r = new GameEngineCharacterRagdollDetailed();
    return autoreleasedIf(r, r->initWithWorld(world, position, scale));
}

// Density 2, friction 0.4 and restitution 0.1 are set before adjustCreateProperties may change
// them. The && means nothing is built if the set-up fails.
bool GameEngineCharacterRagdollDetailed::initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale) {
    return initFigure(world, position, scale, 2.0f, 0.4f, 0.1f) && createPhysicObjects(position);
}

// Sprites come only after a successful build, so each part lookup in the sprite table finds its
// physic object.
bool GameEngineCharacterRagdollDetailed::createPhysicObjects(CGPoint position) {
    if (!buildFromDesign(kDesign, position)) return false;
    addSprites();
    return true;
}

// Goes through the two-argument addSpriteFor at z 10, so every sprite shares one z and the draw
// order follows the table.
void GameEngineCharacterRagdollDetailed::addSprites() { addSpritesFromTable(kSprites, std::size(kSprites)); }

// The chest gives the position here, not the stomach as in the base. Without a chest the result is
// 0 or the zero point.
float GameEngineCharacterRagdollDetailed::getPosX() const { return Chest() ? Chest()->getPosX() : 0; }

CGPoint GameEngineCharacterRagdollDetailed::getPos() const { return Chest() ? Chest()->getPos() : CGPointZero; }

// Forwards unchanged, so the base's sheet lookup, logging and scaling apply as they are.
QNSprite* GameEngineCharacterRagdollDetailed::addSpriteFor(GameEnginePhysicObject* object,
                                                           const std::string& spriteName, int z) {
    return GameEngineCharacterRagdoll::addSpriteFor(object, spriteName, z);
}
