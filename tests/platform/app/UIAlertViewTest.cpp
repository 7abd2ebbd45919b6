// Shown alerts are recorded; answers reach the delegate on the main loop, never a delegate that went away.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/app/UIAlertView.h"
#include "platform/foundation/TaskQueue.h"

namespace {

struct Recorder : UIAlertViewDelegate {
    std::vector<std::pair<UIAlertView*, int>> answers;
    void alertViewClickedButtonAtIndex(UIAlertView* alertView, int buttonIndex) override {
        answers.emplace_back(alertView, buttonIndex);
    }
};

struct UIAlertViewTest : ::testing::Test {
    void SetUp() override {
        platform::MainThreadQueue::shared().runPending();
        UIAlertView::clearShown();
    }
    void TearDown() override {
        platform::MainThreadQueue::shared().runPending();
        UIAlertView::clearShown();
    }
    static UIAlertView* make(UIAlertViewDelegate* d, const std::string& cancel = "No") {
        return UIAlertView::alertViewWithTitle("T", "M", d, cancel, {"Yes", "Later"});
    }
};

TEST_F(UIAlertViewTest, ButtonsAreIndexedFromTheCancelButton) {
    UIAlertView* a = make(nullptr);
    EXPECT_EQ(a->cancelButtonIndex(), 0);
    EXPECT_EQ(a->numberOfButtons(), 3);
    EXPECT_EQ(a->buttonTitleAtIndex(2), "Later");
    EXPECT_EQ(a->buttonTitleAtIndex(3), "");
    UIAlertView* b = make(nullptr, "");
    EXPECT_EQ(b->cancelButtonIndex(), -1);
    EXPECT_EQ(b->buttonTitleAtIndex(0), "Yes");
    EXPECT_EQ(b->addButtonWithTitle("Extra"), 2);
}

TEST_F(UIAlertViewTest, ShownAlertsAreRecordedAndAnsweredOnTheMainLoop) {
    Recorder recorder;
    UIAlertView* a = make(&recorder);
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    a->show();
    a->show();  // already on screen: recorded once
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(UIAlertView::shownAlerts()[0].get(), a);
    EXPECT_TRUE(a->isVisible());

    a->answer(5);  // no such button
    EXPECT_TRUE(a->isVisible());
    a->answer(2);
    EXPECT_FALSE(a->isVisible());
    a->answer(1);  // already answered
    EXPECT_TRUE(recorder.answers.empty());
    platform::MainThreadQueue::shared().runPending();
    ASSERT_EQ(recorder.answers.size(), 1u);
    EXPECT_EQ(recorder.answers[0], std::make_pair(a, 2));

    UIAlertView::clearShown();
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
}

TEST_F(UIAlertViewTest, AnswerAfterTheDelegateWentAwayReachesNobody) {
    UIAlertView* a;
    {
        Recorder gone;
        a = make(&gone);
        a->show();
        a->answer(0);
        EXPECT_EQ(a->delegate(), &gone);
    }
    EXPECT_EQ(a->delegate(), nullptr);
    platform::MainThreadQueue::shared().runPending();  // must not touch the dead delegate
}

}  // namespace
