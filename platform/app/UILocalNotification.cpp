/*
 * Records the application's badge number and idle-timer flag as plain values, and keeps scheduled
 * local notifications in a list that is logged when added and emptied by
 * cancelAllLocalNotifications.
 */
#include "platform/app/UILocalNotification.h"

#include <ctime>

#include "platform/app/UIApplication.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/LogText.h"

void UIApplication::setApplicationIconBadgeNumber(long n) { _badgeNumber = n; }

void UIApplication::scheduleLocalNotification(UILocalNotification* notification, platform::LogBudget* lines) {
    if (!notification) return;
    // The fire date is turned into local calendar time by localtime_r; the notification's own
    // timeZone is not consulted here.
    const std::time_t t = std::chrono::system_clock::to_time_t(notification->fireDate());
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    // The text comes from the configuration.
    const std::string text = platform::logText(notification->alertBody(), 160, '"');
    if (lines) lines->log("UIApplication: local notification at %s: \"%s\"", when, text.c_str());
    else QNLog("UIApplication: local notification at %s: \"%s\"", when, text.c_str());
    // Reached only for a non-null notification; the Ref keeps it alive until
    // cancelAllLocalNotifications clears the list.
    _scheduled.emplace_back(notification);
}

void UIApplication::cancelAllLocalNotifications() { _scheduled.clear(); }

void UIApplication::setIdleTimerDisabled(bool disabled) { _idleTimerDisabled = disabled; }
