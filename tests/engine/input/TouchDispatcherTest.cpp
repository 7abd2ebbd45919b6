/*
 * Tests the touch dispatcher by registering Recorder delegates, feeding it touch phases and
 * comparing the journal of callbacks, in order, with the expected one. Each Recorder appends to a
 * journal owned by the fixture, and its optional onCall hook lets a test change the dispatcher
 * from inside a callback, which is how deferred adds, removals, priority changes and remove-all
 * are checked. Targeted delegates answer began with their claims flag; standard delegates receive
 * whole sets, and the set size is journalled. Loops over cases call SetUp again so each case
 * starts with a new dispatcher and an empty journal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/input/QNTouchDispatcher.h"

namespace {

struct Touches {
    // Each touch is adopted, so Touches holds one reference to it; the retain counts checked at
    // the end of the file start from that one.
    Ref<UITouch> touches[4] = {Ref<UITouch>::adopt(new UITouch()), Ref<UITouch>::adopt(new UITouch()),
                               Ref<UITouch>::adopt(new UITouch()), Ref<UITouch>::adopt(new UITouch())};
    UITouch* operator[](int i) { return touches[i].get(); }
};

using Journal = std::vector<std::string>;

// Records every callback as "name:phase" (with the set size for standard callbacks).
class Recorder : public NSObject, public QNTouchOneByOneDelegate, public QNTouchAllAtOnceDelegate {
public:
    // claims is a public field, so a test or an onCall hook can change what the next began
    // answers.
    Recorder(std::string name, Journal& journal, bool claims = true)
        : name(std::move(name)), journal(journal), claims(claims) {}
    std::string name;
    Journal& journal;
    bool claims;
    // Runs after the journal entry is written, so anything it does to the dispatcher happens
    // mid-dispatch.
    std::function<void(const char* phase)> onCall;

    // The comma operator runs note first and reads claims after it, so an onCall that flips claims
    // changes the answer to this very call.
    bool qnTouchBegan(UITouch*, UIEvent*) override { return note("began"), claims; }
    void qnTouchMoved(UITouch*, UIEvent*) override { note("moved"); }
    void qnTouchEnded(UITouch*, UIEvent*) override { note("ended"); }
    void qnTouchCancelled(UITouch*, UIEvent*) override { note("cancelled"); }
    void qnTouchesBegan(const QNTouchSet& s, UIEvent*) override { note("Began", s.size()); }
    void qnTouchesMoved(const QNTouchSet& s, UIEvent*) override { note("Moved", s.size()); }
    void qnTouchesEnded(const QNTouchSet& s, UIEvent*) override { note("Ended", s.size()); }
    void qnTouchesCancelled(const QNTouchSet& s, UIEvent*) override { note("Cancelled", s.size()); }

private:
    void note(const char* phase, size_t n = 0) {
        // A count of zero adds no digits, so targeted entries read like "A:began" and standard
        // ones like "S:Began2".
        journal.push_back(name + ":" + phase + (n ? std::to_string(n) : std::string()));
        if (onCall) onCall(phase);
    }
};

class TouchDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning a new Ref drops the previous dispatcher, so calling SetUp again inside a loop
        // discards the earlier case's handlers and claims.
        dispatcher = Ref<QNTouchDispatcher>::adopt(new QNTouchDispatcher());
        dispatcher->init();
        journal.clear();
    }
    Ref<Recorder> make(const std::string& name, bool claims = true) {
        return Ref<Recorder>::adopt(new Recorder(name, journal, claims));
    }
    Ref<QNTouchDispatcher> dispatcher;
    Journal journal;
    // The same four touches are reused across repeated SetUp calls; a new dispatcher holds no
    // claim on any of them.
    Touches t;
};

}  // namespace

TEST_F(TouchDispatcherTest, SwallowingHandlerHidesTouchFromLaterOnes) {
    struct Case {
        bool aClaims;
        Journal expected;
    } cases[] = {
        {true, {"A:began", "A:ended"}},
        {false, {"A:began", "B:began", "B:ended"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Ref<Recorder> a = make("A", c.aClaims), b = make("B");
        dispatcher->addTargetedDelegate(b, 0, true);
        // The lower priority value is asked first, so A sees the touch before B; with swallowing
        // on, a claim by A keeps B from ever seeing it.
        dispatcher->addTargetedDelegate(a, -128, true);
        dispatcher->touchesBegan({t[0]}, nullptr);
        dispatcher->touchesEnded({t[0]}, nullptr);
        EXPECT_EQ(journal, c.expected) << "A claims: " << c.aClaims;
    }
}

TEST_F(TouchDispatcherTest, StandardHandlersGetWhatWasNotSwallowed) {
    struct Case {
        bool swallows;
        bool claims;
        Journal expected;
    } cases[] = {
        // A claimed touch that is not swallowed goes on to the standard handler.
        {false, true, {"T:began", "T:began", "S:Began2"}},
        // Swallowed touches are missing from the set; none left: no call at all.
        {true, true, {"T:began", "T:began"}},
        {true, false, {"T:began", "T:began", "S:Began2"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Ref<Recorder> targeted = make("T", c.claims), standard = make("S");
        // With two touches the targeted handler is asked once per touch, which is why "T:began"
        // appears twice before the standard call.
        dispatcher->addTargetedDelegate(targeted, 0, c.swallows);
        dispatcher->addStandardDelegate(standard, 0);
        dispatcher->touchesBegan({t[0], t[1]}, nullptr);
        EXPECT_EQ(journal, c.expected) << c.swallows << c.claims;
    }

    // One of two touches swallowed: the standard handler gets the other alone.
    SetUp();
    Ref<Recorder> picky = make("P", false), standard = make("S");
    // claims starts false; the first call flips it to true and claims t[0], the second flips it
    // back and leaves t[1], so the standard handler gets one touch.
    picky->onCall = [&](const char*) { picky->claims = !picky->claims; };  // claims the first touch only
    dispatcher->addTargetedDelegate(picky, 0, true);
    dispatcher->addStandardDelegate(standard, 0);
    dispatcher->touchesBegan({t[0], t[1]}, nullptr);
    EXPECT_EQ(journal, (Journal{"P:began", "P:began", "S:Began1"}));
}

TEST_F(TouchDispatcherTest, EqualPriorityLaterRegistrationFirst) {
    Ref<Recorder> first = make("first", false), second = make("second", false), low = make("low", false);
    dispatcher->addTargetedDelegate(first, 5, true);
    dispatcher->addTargetedDelegate(second, 5, true);
    // low (-1) comes before both handlers at 5, and of those the later registration, second, comes
    // first.
    dispatcher->addTargetedDelegate(low, -1, true);
    dispatcher->touchesBegan({t[0]}, nullptr);
    EXPECT_EQ(journal, (Journal{"low:began", "second:began", "first:began"}));
}

TEST_F(TouchDispatcherTest, TouchThatBeganBeforeRegistrationIsNeverDelivered) {
    Ref<Recorder> late = make("late");
    // No handler exists at began, so t[0] is claimed by nobody and its later phases reach late
    // neither.
    dispatcher->touchesBegan({t[0]}, nullptr);
    dispatcher->addTargetedDelegate(late, 0, true);
    dispatcher->touchesMoved({t[0]}, nullptr);
    dispatcher->touchesEnded({t[0]}, nullptr);
    EXPECT_TRUE(journal.empty());

    // Cancelling ends the claim as ending does.
    dispatcher->touchesBegan({t[1]}, nullptr);
    // After cancellation the claim is gone, so the following moved produces no entry.
    dispatcher->touchesCancelled({t[1]}, nullptr);
    dispatcher->touchesMoved({t[1]}, nullptr);
    EXPECT_EQ(journal, (Journal{"late:began", "late:cancelled"}));
}

TEST_F(TouchDispatcherTest, SelfRemovalInEndedIsDeferred) {
    Ref<Recorder> leaver = make("leaver"), other = make("other");
    {
        // Draining the pool at the end of this block leaves only the dispatcher's and the Ref's
        // holds, so the count taken below is meaningful.
        NSAutoreleasePool pool;  // the handlers are made autoreleased
        dispatcher->addTargetedDelegate(leaver, 0, false);
        dispatcher->addTargetedDelegate(other, 1, false);
    }
    leaver->onCall = [&](const char* phase) {
        if (std::string(phase) == "ended") dispatcher->removeDelegate(leaver.get());
    };
    unsigned retained = leaver->retainCount();
    dispatcher->touchesBegan({t[0]}, nullptr);
    dispatcher->touchesEnded({t[0]}, nullptr);
    EXPECT_EQ(journal, (Journal{"leaver:began", "other:began", "leaver:ended", "other:ended"}));
    EXPECT_EQ(dispatcher->findHandler(leaver.get()), nullptr);
    EXPECT_EQ(dispatcher->targetedHandlerList().size(), 1u);
    // One reference fewer after the deferred removal shows the dropped handler released its
    // delegate.
    EXPECT_EQ(leaver->retainCount(), retained - 1) << "the handler retained its delegate";
}

TEST_F(TouchDispatcherTest, ChangesWithinOneDispatchCancelOut) {
    Ref<Recorder> trigger = make("trigger", false), kept = make("kept", false), fresh = make("fresh");
    dispatcher->addTargetedDelegate(trigger, 0, false);
    dispatcher->addStandardDelegate(kept, 7);
    // Adding and removing fresh in one dispatch leaves nothing; removing and re-adding kept leaves
    // the original handler with priority 7.
    trigger->onCall = [&](const char*) {
        dispatcher->addTargetedDelegate(fresh, 0, true);
        dispatcher->removeDelegate(fresh.get());
        dispatcher->removeDelegate(kept.get());
        dispatcher->addStandardDelegate(kept, 99);
    };
    dispatcher->touchesBegan({t[0]}, nullptr);
    EXPECT_EQ(dispatcher->findHandler(fresh.get()), nullptr);
    ASSERT_EQ(dispatcher->standardHandlerList().size(), 1u);
    EXPECT_EQ(dispatcher->findHandler(kept.get())->priority(), 7) << "the old handler stays";
}

TEST_F(TouchDispatcherTest, SetPriorityDuringDispatchIsAppliedAfterIt) {
    Ref<Recorder> a = make("a", false), b = make("b", false), c = make("c", false);
    dispatcher->addTargetedDelegate(a, 1, true);
    dispatcher->addTargetedDelegate(b, 2, true);
    dispatcher->addTargetedDelegate(c, 3, true);
    // The change is not applied to the pass in progress, so every handler is asked once in the old
    // order; on the next touch a, now at 10, comes last.
    a->onCall = [&](const char*) { dispatcher->setPriority(10, a.get()); };
    dispatcher->touchesBegan({t[0]}, nullptr);
    EXPECT_EQ(journal, (Journal{"a:began", "b:began", "c:began"})) << "every handler asked once";

    journal.clear();
    a->onCall = nullptr;
    dispatcher->touchesBegan({t[1]}, nullptr);
    EXPECT_EQ(journal, (Journal{"b:began", "c:began", "a:began"}));

    // Outside a dispatch the lists are re-sorted at once.
    dispatcher->setPriority(0, c.get());
    EXPECT_EQ(dispatcher->targetedHandlerList().front()->delegate(), c.get());
}

TEST_F(TouchDispatcherTest, RemoveAllDuringDispatchWaitsForTheEnd) {
    Ref<Recorder> a = make("a", false), b = make("b");
    dispatcher->addTargetedDelegate(a, 0, false);
    dispatcher->addStandardDelegate(b, 0);
    // b still gets its standard call in this dispatch; both lists are empty only once it has
    // finished.
    a->onCall = [&](const char*) { dispatcher->removeAllDelegates(); };
    dispatcher->touchesBegan({t[0]}, nullptr);
    EXPECT_EQ(journal, (Journal{"a:began", "b:Began1"}));
    EXPECT_TRUE(dispatcher->targetedHandlerList().empty());
    EXPECT_TRUE(dispatcher->standardHandlerList().empty());
}

TEST_F(TouchDispatcherTest, DispatchOffIgnoresTouchesAndKeepsClaims) {
    Ref<Recorder> a = make("a");
    dispatcher->addTargetedDelegate(a, 0, true);
    dispatcher->touchesBegan({t[0]}, nullptr);
    // While dispatch is off the ended is dropped, so the claim on t[0] survives and the later
    // moved still reaches a.
    dispatcher->setDispatchEvents(false);
    dispatcher->touchesEnded({t[0]}, nullptr);
    EXPECT_EQ(journal, (Journal{"a:began"}));
    dispatcher->setDispatchEvents(true);
    dispatcher->touchesMoved({t[0]}, nullptr);
    EXPECT_EQ(journal, (Journal{"a:began", "a:moved"}));

    // A claimed touch is held until it ends.
    EXPECT_EQ(t[0]->retainCount(), 2u);
    dispatcher->touchesEnded({t[0]}, nullptr);
    EXPECT_EQ(t[0]->retainCount(), 1u);
}
