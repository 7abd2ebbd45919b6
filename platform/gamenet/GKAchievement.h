#pragma once
// Achievements as the game network's client library shows them: the player's progress per
// achievement and the descriptions (title, achieved text, image). Completions run later on the
// main thread; an error is a non-empty text.
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GKAchievement : public NSObject {
public:
    using ErrorHandler = std::function<void(const std::string& error)>;
    using AchievementsHandler =
        std::function<void(const std::vector<Ref<GKAchievement>>& achievements, const std::string& error)>;

    // Autoreleased; 0 percent.
    static GKAchievement* achievementWithIdentifier(const std::string& identifier);

    const std::string& identifier() const { return _identifier; }
    double percentComplete() const { return _percentComplete; }
    void setPercentComplete(double percent) { _percentComplete = percent; }
    bool isCompleted() const { return _percentComplete >= 100.0; }

    // Sends the progress for the signed-in player.
    void reportAchievementWithCompletionHandler(ErrorHandler handler = {});
    // The signed-in player's reported achievements.
    static void loadAchievementsWithCompletionHandler(AchievementsHandler handler);
    static void resetAchievementsWithCompletionHandler(ErrorHandler handler = {});

protected:
    ~GKAchievement() override = default;

private:
    std::string _identifier;
    double _percentComplete = 0;
};

class GKAchievementDescription : public NSObject {
public:
    using DescriptionsHandler =
        std::function<void(const std::vector<Ref<GKAchievementDescription>>& descriptions, const std::string& error)>;

    // Autoreleased.
    static GKAchievementDescription* descriptionWith(const std::string& identifier, const std::string& title,
                                                     const std::string& achievedDescription, const std::string& image);

    const std::string& identifier() const { return _identifier; }
    const std::string& title() const { return _title; }
    const std::string& achievedDescription() const { return _achievedDescription; }
    // A bundle image name, "" when the achievement has no image.
    const std::string& image() const { return _image; }

    static void loadAchievementDescriptionsWithCompletionHandler(DescriptionsHandler handler);
    // The image the network shows for a completed achievement that has none (a bundle image name).
    static std::string placeholderCompletedAchievementImage();

protected:
    ~GKAchievementDescription() override = default;

private:
    std::string _identifier, _title, _achievedDescription, _image;
};
