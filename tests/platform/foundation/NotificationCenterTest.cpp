/*
 * Tests NotificationCenter: each observer is an owner pointer with a callback for one name, a post
 * calls the callbacks for that name in the order they were added, and removal works for one name
 * or for every name of an owner. Callbacks may add and remove observers while a post is running.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversToObserversOfTheNameInOrder) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // a and b are used only for their addresses, which key the observers.
    int a, b;
    const void* sender = nullptr;
    center.addObserver(&a, "Ping", [&](const Notification& n) {
        heard.push_back("a:" + n.userInfo["count"].stringValue());
        sender = n.sender;
        EXPECT_EQ(n.name, "Ping");
    });
    center.addObserver(&b, "Ping", [&](const Notification&) { heard.push_back("b"); });
    center.addObserver(&b, "Other", [&](const Notification&) { heard.push_back("other"); });
    platform::PlistValue info;
    info.set("count", 3);
    center.postNotification("Ping", &center, info);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:3", "b"}));
    EXPECT_EQ(sender, &center);

    heard.clear();
    center.removeObserver(&b, "Ping");
    // A post with no info gives an empty "count", so observer a records "a:".
    center.postNotification("Ping");
    center.postNotification("Other");
    EXPECT_EQ(heard, (std::vector<std::string>{"a:", "other"}));

    heard.clear();
    center.removeObserver(&a);
    center.removeObserver(&b);
    center.postNotification("Ping");
    center.postNotification("Other");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(center.observerCount("Ping"), 0u);
}

TEST(NotificationCenter, CallbacksMayChangeTheObserversDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> heard;
    int self, victim, added;
    center.addObserver(&self, "Go", [&](const Notification&) {
        heard.push_back("self");
        center.removeObserver(&self);  // removes itself while its own callback runs
        center.removeObserver(&victim);
        center.addObserver(&added, "Go", [&](const Notification&) { heard.push_back("added"); });
    });
    center.addObserver(&victim, "Go", [&](const Notification&) { heard.push_back("victim"); });
    center.postNotification("Go");
    // The removed observer is not called later in the same post; the new one waits for the next.
    EXPECT_EQ(heard, (std::vector<std::string>{"self"}));
    center.postNotification("Go");
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "added"}));
    // After the second post only the observer added during the first one is left.
    EXPECT_EQ(center.observerCount("Go"), 1u);
}
