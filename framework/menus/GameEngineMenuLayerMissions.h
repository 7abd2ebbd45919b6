#pragma once
// The missions display: the active mission of each track with its reward, and, once started with
// updateMissions, a short sequence per completed mission that pays its reward into the coin bank
// and brings in the track's next mission. The skip button pays everything at once.
#include <array>
#include <cstdint>

#include "framework/menus/GameEngineImageButton.h"
#include "framework/menus/GameEngineLabel.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/menus/GameEngineSprite.h"

class GameEngineMission;

class GameEngineMenuLayerMissions : public GameEngineMenuLayer {
public:
    GameEngineMenuLayerMissions();

    // Coins paid for a mission of that difficulty.
    static int32_t rewardFor(int32_t difficulty);

    void initLayer() override;
    void playCoinEffect();
    void tick(float dt);
    void hide() override;
    void show() override;
    void updateMissions();
    void btnSkipClicked(GameEngineImageButton* sender);

    bool missionDisplayCompleted() const { return _missionDisplayCompleted; }
    void setMissionDisplayCompleted(bool completed) { _missionDisplayCompleted = completed; }
    int32_t state() const { return _state; }
    int32_t completedMissions() const { return _completedMissions; }

protected:
    ~GameEngineMenuLayerMissions() override = default;

    Ref<GameEngineLabel> _lbMission1, _lbMission2, _lbMission3;
    Ref<GameEngineLabel> _lbCoin1, _lbCoin2, _lbCoin3;
    Ref<GameEngineSprite> _spCoins1, _spCoins2, _spCoins3;
    std::array<GameEngineLabel*, 3> _lbMissions{};
    std::array<GameEngineLabel*, 3> _lbCoins{};
    std::array<GameEngineSprite*, 3> _spCoinsArray{};
    Ref<GameEngineSprite> _spCoins;
    Ref<GameEngineLabel> _lbCoinsTotalVal;
    Ref<GameEngineLabel> _lbCoinsGot;
    Ref<GameEngineSprite> _spCoinsMove;
    Ref<GameEngineImageButton> _btnSkip;
    int32_t _state = 0;
    float _waitState = 0;
    GameEngineMission* _completedMision = nullptr;  // the manager keeps it
    GameEngineMission* _activeMission = nullptr;
    int32_t _completedMissions = 0;
    bool _missionDisplayCompleted = false;
    bool _scheduled = false;
};
