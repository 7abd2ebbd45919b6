/*
 * Tests the composite actions: sequence, repeat, repeat-forever, spawn, reverse-time and targeted
 * action. LoggingInterval and LoggingInstant write into a shared EventLog, and the expected logs
 * show the format: the name with "+" on start, the received t on each update, "!" when an instant
 * fires, and "-" on stop. Runs through the manager use runningNode and tick, and in those logs the
 * first tick always updates at t = 0 whatever its dt. Other tests call startWithTarget and update
 * by hand, where nothing stops the composite at its end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/actions/ActionTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"

namespace {
class CompositeTest : public NodeTest {};

}  // namespace

TEST_F(CompositeTest, SequenceHandsTimeOverBetweenMembers) {
    struct Case {
        const char* name;
        std::function<QNFiniteTimeAction*(EventLog*)> make;
        std::vector<float> steps;  // through the manager; the first is the first tick
        EventLog want;
    } cases[] = {
        {"halves",
         [](EventLog* l) { return QNSequence::actionOne(LoggingInterval::make("A", 1, l), LoggingInterval::make("B", 1, l)); },
         {0.1f, 0.5f, 1.0f, 0.5f},
         {"A+", "A0", "A0.5", "A1", "A-", "B+", "B0.5", "B1", "B-"}},
        {"one step longer than the whole sequence",
         [](EventLog* l) { return QNSequence::actionOne(LoggingInterval::make("A", 1, l), LoggingInterval::make("B", 1, l)); },
         {0.1f, 5},
         {"A+", "A0", "A1", "A-", "B+", "B1", "B-"}},
        {"move then call: the call follows the move's end",
         [](EventLog* l) { return QNSequence::actionOne(LoggingInterval::make("A", 1, l), LoggingInstant::make("C", l)); },
         {0.1f, 0.5f, 0.5f},
         {"A+", "A0", "A0.5", "A1", "A-", "C+", "C!", "C-"}},
        {"two instants run in the first step",
         [](EventLog* l) { return QNSequence::actionOne(LoggingInstant::make("I", l), LoggingInstant::make("J", l)); },
         {0.1f, 0.1f},
         {"I+", "I!", "I-", "J+", "J!", "J-"}},
    };
    for (const auto& c : cases) {
        EventLog log;
        QNNode* n = runningNode();
        n->runAction(c.make(&log));
        for (float dt : c.steps) tick(dt);
        EXPECT_EQ(log, c.want) << c.name;
        // Every case also checks that the manager dropped the finished sequence.
        EXPECT_EQ(n->numberOfRunningActions(), 0u) << c.name;
    }
}

TEST_F(CompositeTest, SequenceDrivenDirectly) {
    EventLog log;
    QNNode* n = QNNode::node();
    QNSequence* s = QNSequence::actionOne(LoggingInterval::make("A", 1, &log), LoggingInterval::make("B", 1, &log));
    // A first update past the split gives the first member its whole run.
    s->startWithTarget(n);
    // Nothing stops the sequence when it is driven by hand, so B reaches 1 but no B- is logged.
    s->update(1);
    EXPECT_EQ(log, (EventLog{"A+", "A1", "A-", "B+", "B1"}));
    // Time running backwards hands back to the first member.
    log.clear();
    s->startWithTarget(n);
    s->update(0.75f);
    // 0.75 ends A and puts B at 0.5; going back to 0.25 sends B to 0 and stops it, then restarts A
    // at 0.5.
    s->update(0.25f);
    EXPECT_EQ(log, (EventLog{"A+", "A1", "A-", "B+", "B0.5", "B0", "B-", "A+", "A0.5"}));
}

TEST_F(CompositeTest, SequenceFoldingAndReverse) {
    EventLog log;
    auto* p = LoggingInterval::make("P", 1, &log);
    auto* q = LoggingInterval::make("Q", 2, &log);
    auto* r = LoggingInterval::make("R", 3, &log);
    // Three members fold into nested pairs, with durations summing to 1 + 2 + 3 = 6.
    auto* seq = dynamic_cast<QNSequence*>(QNSequence::actions({p, q, r}));
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->duration(), 6);
    // A single member comes back as itself, not wrapped.
    EXPECT_EQ(QNSequence::actions({p}), p);
    EXPECT_EQ(QNSequence::actions({}), nullptr);
    EXPECT_EQ(QNSequence::actionWithArray({}), nullptr);
    // The list ends at the first nullptr.
    EXPECT_EQ(QNSequence::actions({p, nullptr, q})->duration(), 1);

    // (P, Q), R reversed is R', (Q', P'): run it to see the order.
    QNNode* n = runningNode();
    // Reversed members log with an added "r" in their name, which the start filter below relies
    // on.
    n->runAction(seq->reverse());
    tick(0.1f);
    // One large tick after the first runs the whole 6 s reverse to its end.
    tick(10);
    std::vector<std::string> starts;
    for (const auto& e : log)
        if (e.back() == '+') starts.push_back(e);
    EXPECT_EQ(starts, (std::vector<std::string>{"Rr+", "Qr+", "Pr+"}));

    // A member without a reverse: no reverse at all rather than a composite with a hole.
    EXPECT_EQ(QNSequence::actionOne(p, QNMoveTo::actionWithDuration(1, {1, 1}))->reverse(), nullptr);
    // A spawn follows the same rule as the sequence above.
    EXPECT_EQ(QNSpawn::actionOne(p, QNMoveTo::actionWithDuration(1, {1, 1}))->reverse(), nullptr);
}

TEST_F(CompositeTest, RepeatCountsCycles) {
    // Repeat 3 of 1 s: at repeat t = 0.5 the inner action is at 0.5 with one cycle behind it,
    // whether the steps were small or one step crossed the cycle's end.
    for (std::vector<float> steps : {std::vector<float>{0.1f, 0.5f, 0.5f, 0.5f}, std::vector<float>{0.1f, 1.5f}}) {
        EventLog log;
        QNNode* n = runningNode();
        auto* inner = LoggingInterval::make("A", 1, &log);
        n->runAction(QNRepeat::actionWithAction(inner, 3));
        // Both step lists total 1.5 s after the first tick, so the repeat is at 0.5 of its 3 s.
        for (float dt : steps) tick(dt);
        EXPECT_FLOAT_EQ(inner->last, 0.5f) << steps.size() << " steps";
        // Exactly one "A-" means exactly one finished inner cycle.
        EXPECT_EQ(std::count(log.begin(), log.end(), "A-"), 1);
        // 1.5 + 1.25 = 2.75 s of 3 s, so the repeat is still running; the next 0.25 s ends it with
        // the inner action at exactly 1.
        tick(1.25f);
        EXPECT_EQ(n->numberOfRunningActions(), 1u);
        tick(0.25f);
        EXPECT_EQ(n->numberOfRunningActions(), 0u);
        EXPECT_EQ(inner->last, 1);
    }
}

TEST_F(CompositeTest, RepeatOfAnInstantRunsItEveryTime) {
    for (uint32_t times : {1u, 3u}) {
        EventLog log;
        QNNode* n = runningNode();
        n->runAction(QNRepeat::actionWithAction(LoggingInstant::make("I", &log), times));
        // The first tick only starts the repeat; every one of the times runs happens in the second
        // tick.
        tick(0.1f);
        EXPECT_EQ(std::count(log.begin(), log.end(), "I!"), 0) << times;
        tick(0.1f);
        EXPECT_EQ(std::count(log.begin(), log.end(), "I!"), static_cast<long>(times)) << times;
        EXPECT_EQ(n->numberOfRunningActions(), 0u) << times;
    }
}

TEST_F(CompositeTest, RepeatForeverCarriesTheOvershoot) {
    QNNode* n = runningNode();
    n->runAction(QNRepeatForever::actionWithAction(QNMoveBy::actionWithDuration(1, {100, 0})));
    tick(0.1f);
    tick(0.75f);
    expectPoint(n->position(), 75, 0, "first round");
    // The 0.25 s past the first round's end carries into the next round: one full round gives 100,
    // half a round gives 50, for 150.
    tick(0.75f);  // 0.5 s into the second round
    expectPoint(n->position(), 150, 0, "second round");
    EXPECT_EQ(n->numberOfRunningActions(), 1u);
}

TEST_F(CompositeTest, SpawnPadsTheShorterMember) {
    QNNode* n = runningNode();
    QNSpawn* s = QNSpawn::actionOne(QNMoveBy::actionWithDuration(1, {30, 0}), QNMoveBy::actionWithDuration(3, {0, 90}));
    // A spawn lasts as long as its longest member.
    EXPECT_EQ(s->duration(), 3);
    n->runAction(s);
    tick(0.1f);
    tick(1);
    // After 1 s the 1 s move is done (x 30) and the 3 s move is a third of the way (y 30).
    expectPoint(n->position(), 30, 30, "after 1 s");
    tick(1);
    expectPoint(n->position(), 30, 60, "after 2 s: the short move holds its end");
    tick(1);
    expectPoint(n->position(), 30, 90, "end");
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
}

TEST_F(CompositeTest, ReverseTimeRunsItsActionBackwards) {
    EventLog log;
    QNNode* n = runningNode();
    n->runAction(QNReverseTime::actionWithAction(LoggingInterval::make("A", 1, &log)));
    tick(0.1f);
    tick(0.25f);
    tick(1);
    // The inner action gets 1 - t: the first tick gives A1, 0.25 s gives A0.75, and the rest
    // clamps it to A0.
    EXPECT_EQ(log, (EventLog{"A+", "A1", "A0.75", "A0", "A-"}));
    // Reversing it again gives the plain action.
    auto* twice = QNReverseTime::actionWithAction(LoggingInterval::make("B", 1, &log))->reverse();
    EXPECT_NE(dynamic_cast<LoggingInterval*>(twice), nullptr);
}

TEST_F(CompositeTest, TargetedActionRunOnANodeFinishesAndIsDropped) {
    QNNode* holder = runningNode();
    QNNode* other = QNNode::node();
    // The inner move runs on other, while the targeted action itself runs on holder.
    QNTargetedAction* a = QNTargetedAction::actionWithTarget(other, QNMoveBy::actionWithDuration(1, {10, 0}));
    holder->runAction(a);
    // The original target is the node that runs the action, not the forced target.
    EXPECT_EQ(a->originalTarget(), holder);
    tick(0.1f);
    tick(1);
    expectPoint(other->position(), 10, 0, "forced target moved");
    expectPoint(holder->position(), 0, 0, "own target untouched");
    EXPECT_EQ(holder->numberOfRunningActions(), 0u);
}
