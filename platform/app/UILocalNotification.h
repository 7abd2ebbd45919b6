#pragma once
// A notification the system shows at a set time. Nothing is shown on this platform: the
// application records what is scheduled and logs it, and tests read the record.
#include <chrono>
#include <string>

#include "platform/foundation/NSObject.h"

class UILocalNotification : public NSObject {
public:
    using Date = std::chrono::system_clock::time_point;

    Date fireDate() const { return _fireDate; }
    void setFireDate(Date d) { _fireDate = d; }
    // The IANA name of the zone the fire date is read in; empty is the default zone.
    const std::string& timeZone() const { return _timeZone; }
    void setTimeZone(const std::string& zone) { _timeZone = zone; }
    const std::string& alertBody() const { return _alertBody; }
    void setAlertBody(const std::string& s) { _alertBody = s; }
    const std::string& alertAction() const { return _alertAction; }
    void setAlertAction(const std::string& s) { _alertAction = s; }
    long applicationIconBadgeNumber() const { return _badge; }
    void setApplicationIconBadgeNumber(long n) { _badge = n; }

protected:
    ~UILocalNotification() override = default;

private:
    Date _fireDate{};
    std::string _timeZone;
    std::string _alertBody;
    std::string _alertAction;
    long _badge = 0;
};
