/*
 * Achievement progress and descriptions come from the shared GameNetwork: each request hands
 * complete() a request kind and a callback that gets an error text. A callback does its local work
 * only when that text is empty, and it looks up the signed-in player when it runs, not when the
 * request was made. It then calls the caller's handler, if there is one, and passes the error
 * through unchanged. Loads build new objects from the network's stored data, so their lists are
 * empty on error.
 */
#include "platform/gamenet/GKAchievement.h"

#include <cstdio>

#include "platform/gamenet/GameNetwork.h"

using platform::GameNetwork;
using platform::GameNetworkRequest;

GKAchievement* GKAchievement::achievementWithIdentifier(const std::string& identifier) {
    auto* achievement = new GKAchievement();
    achievement->_identifier = identifier;
    return autoreleased(achievement);
}

void GKAchievement::reportAchievementWithCompletionHandler(ErrorHandler handler) {
    Ref<GKAchievement> self = this;
    // The identifier and percent are copied at call time, so a later setPercentComplete does not
    // change what this report stores or records.
    const std::string identifier = _identifier;
    const double percent = _percentComplete;
    GameNetwork::shared().complete(GameNetworkRequest::ReportAchievement,
                                   [self, identifier, percent, handler](const std::string& error) {
                                       if (error.empty()) {
                                           GameNetwork& network = GameNetwork::shared();
                                           // The percent is stored under the player who is signed
                                           // in when the callback runs.
                                           network.setPercentComplete(network.signedInPlayerID(), identifier, percent);
                                           char text[64];
                                           // %g keeps the record short: 50.0 is written " 50" and
                                           // 12.5 is written " 12.5", giving e.g. "achievement
                                           // first_win 50".
                                           std::snprintf(text, sizeof text, " %g", percent);
                                           network.recordReport("achievement " + identifier + text);
                                       }
                                       // The handler runs on success and on failure alike.
                                       if (handler) handler(error);
                                   });
}

void GKAchievement::loadAchievementsWithCompletionHandler(AchievementsHandler handler) {
    GameNetwork::shared().complete(GameNetworkRequest::LoadAchievements, [handler](const std::string& error) {
        std::vector<Ref<GKAchievement>> list;
        if (error.empty()) {
            const GameNetwork& network = GameNetwork::shared();
            // Each stored (identifier, percent) pair for the signed-in player becomes a new
            // achievement with that percent, in the order achievementsOf yields them.
            for (const auto& [identifier, percent] : network.achievementsOf(network.signedInPlayerID())) {
                GKAchievement* a = achievementWithIdentifier(identifier);
                a->setPercentComplete(percent);
                list.push_back(a);
            }
        }
        // On error the handler gets an empty list along with the error text.
        if (handler) handler(list, error);
    });
}

void GKAchievement::resetAchievementsWithCompletionHandler(ErrorHandler handler) {
    GameNetwork::shared().complete(GameNetworkRequest::ResetAchievements, [handler](const std::string& error) {
        // Local progress is cleared only after a successful request; on error nothing changes.
        if (error.empty()) GameNetwork::shared().resetAchievements(GameNetwork::shared().signedInPlayerID());
        if (handler) handler(error);
    });
}

GKAchievementDescription* GKAchievementDescription::descriptionWith(const std::string& identifier,
                                                                    const std::string& title,
                                                                    const std::string& achievedDescription,
                                                                    const std::string& image) {
    auto* d = new GKAchievementDescription();
    d->_identifier = identifier;
    d->_title = title;
    d->_achievedDescription = achievedDescription;
    d->_image = image;
    return autoreleased(d);
}

void GKAchievementDescription::loadAchievementDescriptionsWithCompletionHandler(DescriptionsHandler handler) {
    GameNetwork::shared().complete(GameNetworkRequest::LoadDescriptions, [handler](const std::string& error) {
        std::vector<Ref<GKAchievementDescription>> list;
        // Descriptions are not tied to a player, so no signed-in ID is read; each stored
        // description is copied into a new object.
        if (error.empty())
            for (const platform::GameNetworkDescription& d : GameNetwork::shared().descriptions())
                list.push_back(descriptionWith(d.identifier, d.title, d.achievedDescription, d.image));
        if (handler) handler(list, error);
    });
}

// A fixed bundle image name that does not depend on any loaded description.
std::string GKAchievementDescription::placeholderCompletedAchievementImage() { return "gamenetAchievementDone.png"; }
