// The resources the game and its framework ask for by name. The build's tests check that every
// one of them is in the resource folder; "-hd" variants are checked beside them.
#include "tools/content/Content.h"

namespace content {

// Builds the list on first call with an immediately invoked lambda, so the fixed names and the
// per-team flag names form one static vector. Later calls return that same vector by reference.
const std::vector<std::string>& requiredResources() {
    static const std::vector<std::string> names = [] {
        // The names are grouped under headings. Each field image appears both plain and with "-sd"
        // spelled out, because only "-hd" variants are looked for beside a name.
        std::vector<std::string> n = {
            // Match.
            "Rolm_.png", "Hud.png", "HudPause.png", "HudButtonPause.png", "HudButtonReplay.png",
            "MenuButton_BackToMenu.png", "MenuButton_Resume.png",
            "Field1L.jpg", "Field1R.jpg", "Field2L.jpg", "Field2R.jpg", "Field3L.jpg", "Field3R.jpg",
            "FieldStreetL.jpg", "FieldStreetR.jpg",
            "Field1L-sd.jpg", "Field1R-sd.jpg", "Field2L-sd.jpg", "Field2R-sd.jpg", "Field3L-sd.jpg",
            "Field3R-sd.jpg", "FieldStreetL-sd.jpg", "FieldStreetR-sd.jpg",
            // Fonts.
            "Impact.fnt", "Tahoma.fnt", "arial10w.fnt", "americanPurposeBig.fnt", "americanPurposeSmall.fnt",
            "americanPurposeBigExtended.fnt", "americanPurposeSmallExtended.fnt",
            "DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
            // Sounds.
            "Click.wav", "Kick.wav", "Bounce.wav", "Pole.wav", "Fence.wav", "Stop.wav", "Whistle.wav",
            "WhistleEnd.wav", "CrowdAuuu.wav", "CrowdExcite.wav", "CrowdGoal.wav", "CrowdSing.wav",
            "CrowdDrums.wav", "CrowdStreet.wav", "Crowd.wav", "soundtrack.mp3",
            // Screens.
            "Default.png", "Default-568h@2x.png", "Default~ipad.png",
            "MenuStart.jpg", "MenuLoading.jpg", "Menu_Street_Loading.jpg", "MenuSeason1.jpg", "MenuSeason2.jpg",
            "MenuFast1.jpg", "Menu_Street_Fast1.jpg", "MenuOptions.jpg", "Menu_Street_Options.jpg",
            "MenuShirt.jpg", "Menu_Street_Shirt.jpg", "MenuHelp.jpg",
            "MenuStart_Logo.png", "MenuStart_Sound.png", "MenuStart_MoreGames.png", "MenuStart_QuickGame.png",
            "MenuStart_Season.png", "MenuStart_HelpTraining.png", "MenuStart_StreetSoccer.png",
            "MenuStart_WorldRanking.png", "MenuStart_IconFacebook.png", "MenuStart_IconTwitter.png",
            "MenuStart_IconWWW.png",
            "MenuButton_Back.png", "MenuButton_Next.png", "MenuButton_Start.png", "MenuButton_Options.png",
            "MenuButton_Reset.png", "MenuButton_ResetSure.png", "MenuButton_ManualRun.png",
            "MenuButton_AutoRun.png", "MenuButton_Easy.png", "MenuButton_Medium.png", "MenuButton_Hard.png",
            "MenuButton_5m.png", "MenuButton_8m.png", "MenuButton_15m.png", "MenuButton_30m.png",
            "MenuButton_ColorFirst.png", "MenuButton_ColorSecond.png", "MenuButton_Glow.png",
            "Bar.png", "RankUp.png", "RankDown.png", "RankEqual.png", "Arrow.png",
            "pokal_Large.png", "pokal_Mid.png", "pokal_Small.png", "MenuLawn.png", "MenuStreet.png",
            "Help1.png", "Help2.png",
            // Framework.
            "gameEngineSpriteSheetDefault.png", "gameEngineSpriteSheetDefault.plist",
            "buttonA_iOS.png", "buttonB_iOS.png", "buttonX_iOS.png", "buttonY_iOS.png", "buttonR1_iOS.png",
            "buttonR2_iOS.png", "buttonL1_iOSa.png", "buttonL2_iOS.png", "buttonPause_iOS.png",
            "buttonLeft_iOS.png", "buttonUp_iOS.png", "buttonDown_iOS.png", "buttonRight_iOS.png",
            "buttonStick_iOS.png", "keyReturn.png", "keyEscape.png", "gameEngineMessageBorder.png",
            "gameEngineDefaultScreenPuzzle_iPhoneLandscape.png", "gameEngineDefaultScreenText_iPhoneLandscape.png",
            "gameEngineDefaultScreenPuzzle_iPadLandscape.png", "gameEngineDefaultScreenText_iPadLandscape.png",
            "gk-icon.png", "gk-notification.png", "gamenetAchievementDone.png", "buttonGameEngineBack.png", "buttonMorvanta.png",
            "buttonBuy.png", "watchTrailer.png",
            "menu.menudata", "moreGames.plist", "gameNetwork.plist", "Info.plist",
            // Engine.
            "qn_fps_images.png",
        };
        // The flag names are derived from teamTable rather than typed in, so code ARG yields
        // FlagARG.png. This keeps the list in step with the files generateFlags writes.
        for (const TeamInfo& t : teamTable()) n.push_back(std::string("Flag") + t.code + ".png");
        // The vector is returned by value into the static. Static local initialisation runs once,
        // and is thread-safe in C++11 and later.
        return n;
    }();
    // Every call hands out the same const vector, so callers can keep the reference for the
    // program's lifetime.
    return names;
}

// Frames of the default sprite sheet that the framework asks for by name.
const std::vector<std::string>& requiredDefaultFrames() {
    // These are frame names within the default sprite sheet listed above, not file names in the
    // resource folder, even though they end in .png. The vector is built once and shared by every
    // call.
    static const std::vector<std::string> names = {
        "missingImage.png", "rope.png", "ragdollHead.png", "ragdollTorsoUpper.png", "ragdollTorsoMiddle.png",
        "ragdollTorsoLower.png", "ragdollUpperArmLeft.png", "ragdollUpperArmRight.png", "ragdollLowerArmLeft.png",
        "ragdollLowerArmRight.png", "ragdollUpperLegLeft.png", "ragdollUpperLegRight.png",
        "ragdollLowerLegLeft.png", "ragdollLowerLegRight.png", "ragdollDetailedThigh.png",
        "ragdollDetailedCalf.png", "ragdollDetailedFoot.png", "ragdollDetailedUpperArm.png",
        "ragdollDetailedLowerArm.png", "ragdollDetailedHand.png", "ragdollDetailedNeck.png",
        "ragdollDetailedChest.png", "ragdollDetailedStomach.png", "ragdollDetailedPelvis.png",
        "ragdollDetailedHead.png",
    };
    return names;
}

}  // namespace content
