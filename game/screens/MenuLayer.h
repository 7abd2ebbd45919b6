#pragma once
// The main menu: the ways to play, the sound switch, wins and ranking, links to the maker's pages,
// a moving logo, and a demonstration match after 1800 idle frames or a tap on the logo area.
// Its class functions are also the game's persistent integers, kept in the main store under
// "int_<key>".
#include <string>
#include <vector>

#include "framework/app/GameEngineBase.h"
#include "framework/online/GameEngineGameCenter.h"
#include "game/screens/ScreenFlow.h"

class QNLabelBMFont;

class MenuLayer : public ScreenLayer, public GameEngineBackKeyDelegate {
public:
    // The stored integer, 0 when absent.
    static int load(int key);
    // Whether the key has ever been written.
    static bool stored(int key);
    // Sets the integer and writes the store to its file.
    static void save(int key, int value);
    // Sets the integer; the file is written by the next save.
    static void saveFast(int key, int value);
    // Writes the store.
    static void saveOnly();

    static QNScene* scene() { return screenLayerScene<MenuLayer>(); }
    static MenuLayer* node();
    bool init() override;
    void onExit() override;

    // The wins line every second and, when the game network is usable, the ranking rows.
    void updateScores(float interval);
    // The ranking rows 1 to 5 from a score table (rows past its end read " ").
    void showRanking(const std::vector<Ref<GameEngineGameCenterLeaderboardTableEntry>>& rows);
    // Moves the logo and counts idle frames.
    void update(float dt) override;
    void qnTouchesEnded(const QNTouchSet& touches, UIEvent* event) override;
    bool onBackKey() override;
    // A key is the player at the menu: the idle count starts again.
    bool onControllerKeyDown(int32_t key) override;
    // Random teams and the demonstration settings, then the loading screen.
    void startDemo();

    // RANKING: the game network's leaderboard of wins with a player signed in, else the wins kept
    // here, in the game's own box.
    void openRanking();

    // A player name as the ranking shows it: at most 11 characters, then "...".
    static std::string rankingName(const std::string& name);

    int idleFrames() const { return click; }
    QNLabelBMFont* soundLabel() const { return _soundLabel; }
    QNLabelBMFont* rowLabel(int column, int row) const;
    QNSprite* logo() const { return menuLogo; }

protected:
    ~MenuLayer() override = default;
    void onButton(int tag) override;

private:
    QNLabelBMFont* _soundLabel = nullptr;
    QNSprite* menuLogo = nullptr;
    QNLabelBMFont* label[6] = {};
    QNLabelBMFont* labelScores[6] = {};
    QNLabelBMFont* labelRanks[6] = {};
    int cnt = 0;
    int click = 0;
    bool doneGCQuery = false;
};
