// Shown alerts are recorded; answers reach the delegate on the main loop, never a delegate that went away.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/app/UIAlertView.h"
#include "platform/display/DisplayConnection.h"
#include "platform/foundation/TaskQueue.h"
#include "support/TestSupport.h"

#include <sys/socket.h>
#include <unistd.h>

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

// Hears which alert the presenter is to show.
struct RecordingPresenter : UIAlertViewPresenter {
    std::vector<std::string> shown;
    void presentAlert(UIAlertView* alert) override { shown.push_back(alert ? alert->title() : "none"); }
};

struct PresenterScope {
    RecordingPresenter presenter;
    PresenterScope() { UIAlertView::setPresenter(&presenter); }
    ~PresenterScope() { UIAlertView::setPresenter(nullptr); }
};

// Several alerts at once: one is on screen, the oldest; the next once it is answered. An alert
// answered while it waits goes without ever being shown. A quit answers all of them with their
// cancel buttons, and one without a cancel button is taken away unanswered.
TEST_F(UIAlertViewTest, OneAlertIsPresentedAtATimeTheOldestFirst) {
    Recorder recorder;
    UIAlertView* a = UIAlertView::alertViewWithTitle("a", "", &recorder, "No", {"Yes"});
    UIAlertView* b = UIAlertView::alertViewWithTitle("b", "", &recorder, "No", {});
    UIAlertView* c = UIAlertView::alertViewWithTitle("c", "", &recorder, "", {"Only"});
    UIAlertView* d = UIAlertView::alertViewWithTitle("d", "", &recorder, "Back", {"On"});
    a->show();
    {
        PresenterScope scope;  // the alert already up is presented at once
        b->show();
        c->show();
        d->show();
        EXPECT_EQ(UIAlertView::presentedAlert(), a);
        b->answer(0);  // never on screen
        a->answer(1);
        EXPECT_EQ(UIAlertView::presentedAlert(), c);
        UIAlertView::cancelAll();
        EXPECT_EQ(UIAlertView::presentedAlert(), nullptr);
        EXPECT_EQ(scope.presenter.shown, (std::vector<std::string>{"a", "c", "none"}));
    }
    for (UIAlertView* alert : {a, b, c, d}) EXPECT_FALSE(alert->isVisible()) << alert->title();
    platform::MainThreadQueue::shared().runPending();
    EXPECT_EQ(recorder.answers, (std::vector<std::pair<UIAlertView*, int>>{{b, 0}, {a, 1}, {d, 0}}));
}

// Once the display has gone nobody sees a box, and drawing one would touch a dead connection: the
// alert is not shown, nothing is presented, and its text goes to the log.
TEST_F(UIAlertViewTest, AnAlertAskedForWithTheDisplayLostIsALineOnly) {
    int connection[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
    platform::DisplayConnection::watchSocket(connection[0]);
    close(connection[1]);  // the server's end
    PresenterScope scope;
    testsupport::LogCapture log;
    UIAlertView* a = UIAlertView::alertViewWithTitle("Progress not saved", "Gone.", nullptr, "OK", {});
    a->show();
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    EXPECT_TRUE(scope.presenter.shown.empty());
    EXPECT_EQ(log.count("UIAlertView: not shown, the display went away: \"Progress not saved\" \"Gone.\""), 1);
    EXPECT_FALSE(UIAlertView::playerCanAnswer());
    platform::DisplayConnection::forget();
    close(connection[0]);
}

}  // namespace
