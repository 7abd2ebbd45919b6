/*
 * Tests the ease actions, which remap t before passing it to the interval action they wrap. The
 * eased helper wraps a LoggingInterval, sends one t straight to the ease, and reads back the last
 * value the inner action received. Separate tests check fixed values, the type and parameters of
 * reverses, copies, the elastic in-out zero-period case, and a full elastic run through the
 * manager.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/QNNode.h"
#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/actions/ActionTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"

namespace {
class EaseTest : public NodeTest {};

using Make = std::function<QNActionEase*(QNActionInterval*)>;

// The value the wrapped action receives when the ease gets t.
float eased(const Make& make, float t) {
    EventLog log;
    LoggingInterval* inner = LoggingInterval::make("A", 1, &log);
    QNActionEase* e = make(inner);
    // startWithTarget has to come before update, so each call starts the ease on a fresh node.
    e->startWithTarget(QNNode::node());
    e->update(t);
    return inner->last;
}
}  // namespace

TEST_F(EaseTest, ValuesAtFixedTimes) {
    // Rate eases read as powers in this table: In(2) at 0.5 gives 0.5² = 0.25, Out(2) at 0.25
    // gives 0.25^(1/2) = 0.5, and InOut(2) at 0.25 gives half of (2 * 0.25)² = 0.125.
    struct Case {
        const char* name;
        Make make;
        float t;
        float want;
    } cases[] = {
        {"In(2)", [](QNActionInterval* a) { return QNEaseIn::actionWithAction(a, 2); }, 0.5f, 0.25f},
        {"Out(2)", [](QNActionInterval* a) { return QNEaseOut::actionWithAction(a, 2); }, 0.25f, 0.5f},
        {"InOut(2) early", [](QNActionInterval* a) { return QNEaseInOut::actionWithAction(a, 2); }, 0.25f, 0.125f},
        {"InOut(2) late", [](QNActionInterval* a) { return QNEaseInOut::actionWithAction(a, 2); }, 0.75f, 0.875f},
        {"ExpoIn at 0", [](QNActionInterval* a) { return QNEaseExponentialIn::actionWithAction(a); }, 0, 0},
        {"ExpoIn", [](QNActionInterval* a) { return QNEaseExponentialIn::actionWithAction(a); }, 0.5f, 0.03125f},
        {"ExpoOut", [](QNActionInterval* a) { return QNEaseExponentialOut::actionWithAction(a); }, 0.5f, 0.96875f},
        {"ExpoOut at 1", [](QNActionInterval* a) { return QNEaseExponentialOut::actionWithAction(a); }, 1, 1},
        {"ExpoInOut", [](QNActionInterval* a) { return QNEaseExponentialInOut::actionWithAction(a); }, 0.25f, 0.015625f},
        {"SineIn", [](QNActionInterval* a) { return QNEaseSineIn::actionWithAction(a); }, 0.5f, 0.29289323f},
        {"SineOut", [](QNActionInterval* a) { return QNEaseSineOut::actionWithAction(a); }, 0.5f, 0.70710677f},
        {"SineInOut", [](QNActionInterval* a) { return QNEaseSineInOut::actionWithAction(a); }, 0.5f, 0.5f},
        {"ElasticOut", [](QNActionInterval* a) { return QNEaseElasticOut::actionWithAction(a); }, 0.5f, 1.015625f},
        {"ElasticIn", [](QNActionInterval* a) { return QNEaseElasticIn::actionWithAction(a); }, 0.5f, -0.015625f},
        {"ElasticOut at 1", [](QNActionInterval* a) { return QNEaseElasticOut::actionWithAction(a); }, 1, 1},
        {"BounceOut", [](QNActionInterval* a) { return QNEaseBounceOut::actionWithAction(a); }, 0.5f, 0.765625f},
        {"BounceOut late", [](QNActionInterval* a) { return QNEaseBounceOut::actionWithAction(a); }, 0.9f, 0.988125f},
        {"BounceOut first arc", [](QNActionInterval* a) { return QNEaseBounceOut::actionWithAction(a); }, 0.2f, 0.3025f},
        {"BounceIn", [](QNActionInterval* a) { return QNEaseBounceIn::actionWithAction(a); }, 0.5f, 0.234375f},
        {"BounceInOut", [](QNActionInterval* a) { return QNEaseBounceInOut::actionWithAction(a); }, 0.75f, 0.8828125f},
        {"BackIn", [](QNActionInterval* a) { return QNEaseBackIn::actionWithAction(a); }, 0.5f, -0.0876975f},
        {"BackOut", [](QNActionInterval* a) { return QNEaseBackOut::actionWithAction(a); }, 0.5f, 1.0876975f},
        {"BackInOut", [](QNActionInterval* a) { return QNEaseBackInOut::actionWithAction(a); }, 0.5f, 0.5f},
    };
    // 2e-7 is about one float step near 1, so each listed value has to come out almost exactly.
    for (const auto& c : cases) EXPECT_NEAR(eased(c.make, c.t), c.want, 2e-7f) << c.name;
}

TEST_F(EaseTest, ReversesAndCopies) {
    QNMoveBy* move = QNMoveBy::actionWithDuration(1, {10, 0});
    auto* in = dynamic_cast<QNEaseIn*>(QNEaseIn::actionWithAction(move, 2)->reverse());
    ASSERT_NE(in, nullptr);
    // Reversing EaseIn inverts its rate: 2 becomes 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(in->rate(), 0.5f);
    auto* inOut = dynamic_cast<QNEaseInOut*>(QNEaseInOut::actionWithAction(move, 3)->reverse());
    ASSERT_NE(inOut, nullptr);
    // InOut keeps its rate unchanged when reversed.
    EXPECT_FLOAT_EQ(inOut->rate(), 3);

    struct Case {
        const char* name;
        QNActionInterval* reverse;
        const std::type_info& want;
    } cases[] = {
        {"ExpoIn", QNEaseExponentialIn::actionWithAction(move)->reverse(), typeid(QNEaseExponentialOut)},
        {"SineOut", QNEaseSineOut::actionWithAction(move)->reverse(), typeid(QNEaseSineIn)},
        {"BounceIn", QNEaseBounceIn::actionWithAction(move)->reverse(), typeid(QNEaseBounceOut)},
        {"BackOut", QNEaseBackOut::actionWithAction(move)->reverse(), typeid(QNEaseBackIn)},
        {"ElasticIn", QNEaseElasticIn::actionWithAction(move, 0.4f)->reverse(), typeid(QNEaseElasticOut)},
        {"BackInOut", QNEaseBackInOut::actionWithAction(move)->reverse(), typeid(QNEaseBackInOut)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.reverse, nullptr) << c.name;
        // typeid on the dereferenced pointer gives the dynamic type, so the reverse's concrete
        // class is compared.
        EXPECT_EQ(typeid(*c.reverse), c.want) << c.name;
    }
    // cases[4] is the reversed ElasticIn, whose type the loop above checked; its period 0.4
    // carries over.
    EXPECT_FLOAT_EQ(static_cast<QNEaseElastic*>(cases[4].reverse)->period(), 0.4f);
    // A plain elastic ease has no reverse.
    EXPECT_EQ(QNEaseElastic::actionWithAction(move)->reverse(), nullptr);
    // An ease over an action without a reverse has none either.
    EXPECT_EQ(QNEaseIn::actionWithAction(QNMoveTo::actionWithDuration(1, {1, 1}), 2)->reverse(), nullptr);

    QNEaseElasticOut* elastic = QNEaseElasticOut::actionWithAction(move, 0.7f);
    QNEaseElasticOut* copy = elastic->copy();
    EXPECT_FLOAT_EQ(copy->period(), 0.7f);
    // The copy holds its own inner action, not the original's.
    EXPECT_NE(copy->inner(), elastic->inner());
    copy->release();
    // Copying through the rate base keeps both the concrete type and the rate.
    QNEaseRateAction* rate = QNEaseOut::actionWithAction(move, 4)->copy();
    EXPECT_EQ(typeid(*rate), typeid(QNEaseOut));
    EXPECT_FLOAT_EQ(rate->rate(), 4);
    rate->release();
}

TEST_F(EaseTest, ElasticInOutReplacesAZeroPeriod) {
    QNEaseElasticInOut* e = QNEaseElasticInOut::actionWithAction(QNMoveBy::actionWithDuration(1, {1, 0}), 0);
    e->startWithTarget(QNNode::node());
    e->update(0);
    // At t = 0 the zero period is still in place.
    EXPECT_EQ(e->period(), 0);
    e->update(0.3f);
    // By t = 0.3 it has been replaced, and the exact compare pins the replacement value.
    EXPECT_EQ(e->period(), 0.45000002f);
}

TEST_F(EaseTest, ElasticMoveEndsExactlyOnTarget) {
    QNNode* n = QNNode::node();
    n->onEnter();
    n->runAction(QNEaseElasticOut::actionWithAction(QNMoveBy::actionWithDuration(1, {100, 0})));
    tick(0.1f);
    tick(0.5f);
    EXPECT_GT(n->position().x, 100);  // overshoots on the way
    tick(0.5f);
    // ElasticOut gives exactly 1 at t = 1, so the move lands on 100 with no leftover overshoot.
    EXPECT_EQ(n->position().x, 100);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
}
