/*
 * Runs the missions screen: the active mission of each of three difficulty tracks with its reward,
 * then a timed sequence that pays each completed mission and brings in the next. The constructor
 * registers the skip handler and the node slots before the file is parsed, so parseLayerDict fills
 * the Ref fields by name. initLayer builds arrays indexed by difficulty from those Refs. show
 * resets every counter and the visuals; updateMissions schedules tick, a state machine driven by
 * _state and the _waitState countdown, and hide unschedules it. The mission manager and coin shop
 * globals are each checked for null before use.
 */
#include "framework/menus/GameEngineMenuLayerMissions.h"

#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/shop/GameEngineCoinShop.h"
#include "framework/shop/GameEngineMissionManager.h"

GameEngineMenuLayerMissions::GameEngineMenuLayerMissions() {
    addButtonHandler("btnSkipClicked:", &GameEngineMenuLayerMissions::btnSkipClicked);
    addPropertySlot("lbMission1", &_lbMission1);
    addPropertySlot("lbMission2", &_lbMission2);
    addPropertySlot("lbMission3", &_lbMission3);
    addPropertySlot("lbCoin1", &_lbCoin1);
    addPropertySlot("lbCoin2", &_lbCoin2);
    addPropertySlot("lbCoin3", &_lbCoin3);
    addPropertySlot("spCoins1", &_spCoins1);
    addPropertySlot("spCoins2", &_spCoins2);
    addPropertySlot("spCoins3", &_spCoins3);
    addPropertySlot("spCoins", &_spCoins);
    addPropertySlot("lbCoinsTotalVal", &_lbCoinsTotalVal);
    addPropertySlot("lbCoinsGot", &_lbCoinsGot);
    addPropertySlot("spCoinsMove", &_spCoinsMove);
    addPropertySlot("btnSkip", &_btnSkip);
}

int32_t GameEngineMenuLayerMissions::rewardFor(int32_t difficulty) {
    // For example, 0 pays 100, 1 pays 250, and any other value, negative ones included, pays 500.
    return difficulty == 0 ? 100 : difficulty == 1 ? 250 : 500;
}

void GameEngineMenuLayerMissions::initLayer() {
    // These raw pointers borrow from the Refs, which keep the nodes alive; an entry is null when
    // the file had no node of that name.
    _lbMissions = {_lbMission1.get(), _lbMission2.get(), _lbMission3.get()};
    _lbCoins = {_lbCoin1.get(), _lbCoin2.get(), _lbCoin3.get()};
    _spCoinsArray = {_spCoins1.get(), _spCoins2.get(), _spCoins3.get()};
    if (_lbMission1) _lbMission1->setAnchorPoint(CGPointMake(0, 0.5f));
    if (_lbMission2) _lbMission2->setAnchorPoint(CGPointMake(0, 0.5f));
    // The three reward labels read "+100", "+250" and "+500".
    for (int d = 0; d < 3; ++d)
        if (_lbCoins[size_t(d)]) _lbCoins[size_t(d)]->setString("+" + std::to_string(rewardFor(d)));
}

void GameEngineMenuLayerMissions::playCoinEffect() {
    if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
}

void GameEngineMenuLayerMissions::show() {
    setPosition(CGPointMake(0, 0));
    // Zeroing _state and _waitState makes the next updateMissions start by fetching a completed
    // mission.
    _completedMissions = 0;
    _scheduled = false;
    _missionDisplayCompleted = false;
    _waitState = 0;
    _state = 0;
    // Full opacity is restored because tick's fades and the previous run may have left nodes
    // faded.
    for (const auto* list : {&_nodeSprites, &_nodeLabels})
        for (const Ref<QNNode>& n : *list)
            if (auto* protocol = dynamic_cast<GameEngineNodeProtocol*>(n.get())) protocol->setOpacity(255);
    if (_spCoinsMove) _spCoinsMove->setOpacity(0);
    if (_lbCoinsGot) _lbCoinsGot->setOpacity(0);
    // Scale 1 undoes the vertical collapse of case 3 in case the previous run was interrupted
    // mid-animation.
    for (GameEngineLabel* l : {_lbMission1.get(), _lbMission2.get(), _lbMission3.get()})
        if (l) l->setScale(1);
    GameEngineMenuLayer::show();
    // The base show has just shown every node, so the skip button is hidden again here; it appears
    // only with updateMissions.
    if (_btnSkip) {
        _btnSkip->setOpacity(255);
        _btnSkip->hide();
    }
    if (_lbCoinsTotalVal)
        _lbCoinsTotalVal->setString(std::to_string(gameEngineCoinShop ? gameEngineCoinShop->availableCoins() : 0));
    int d = 0;
    for (GameEngineLabel* l : {_lbMission1.get(), _lbMission2.get(), _lbMission3.get()}) {
        // The label index doubles as the track's difficulty, 0 to 2.
        if (l) l->setString(gameEngineMissionManager ? gameEngineMissionManager->getMissionDescription(d) : "No mission");
        ++d;
    }
}

void GameEngineMenuLayerMissions::updateMissions() {
    if (_spCoins) _spCoins->show();
    if (_lbCoinsTotalVal) _lbCoinsTotalVal->show();
    if (_btnSkip) _btnSkip->show();
    // The flag lets hide unschedule only when tick is actually scheduled.
    _scheduled = true;
    schedule(&GameEngineMenuLayerMissions::tick);
}

void GameEngineMenuLayerMissions::hide() {
    if (_scheduled) unschedule(&GameEngineMenuLayerMissions::tick);
    _scheduled = false;
    GameEngineMenuLayer::hide();
}

namespace {
QNFiniteTimeAction* fade(uint8_t opacity) { return QNFadeTo::actionWithDuration(0.2f, opacity); }

void run(QNNode* node, std::initializer_list<QNFiniteTimeAction*> actions) {
    // A missing node is skipped, so a file without some row simply runs no animation for it.
    if (node) node->runAction(QNSequence::actions(actions));
}
}  // namespace

void GameEngineMenuLayerMissions::tick(float dt) {
    // _waitState holds seconds to wait; 0.4 at about 60 ticks a second pauses roughly 24 ticks. It
    // may end slightly negative, which the next tick treats as done.
    if (_waitState > 0) {
        _waitState -= dt;
        return;
    }
    // d comes from the mission fetched in an earlier case 0, which cases 1 to 4 use. A difficulty
    // outside 0 to 2 animates row 0 but still pays rewardFor(d): for d 5, row 0 and 500 coins.
    const int32_t d = _completedMision ? _completedMision->difficulty() : 0;
    const size_t i = d >= 0 && d < 3 ? size_t(d) : 0;
    auto coinEffect = [this] { return QNCallFunc::actionWithTarget(this, &GameEngineMenuLayerMissions::playCoinEffect); };
    switch (_state) {
        case 0:
            // Each case 0 asks again, so the loop repeats once per completed mission until the
            // manager returns none.
            _completedMision = gameEngineMissionManager ? gameEngineMissionManager->getCompletedMission() : nullptr;
            if (_completedMision) {
                ++_completedMissions;
                _state = 1;
            } else {
                _state = 6;
                // With nothing left, the screen waits 0.5 seconds and then settles everything
                // through case 6.
                _waitState = 0.5f;
            }
            break;
        case 1:
            run(_lbMissions[i], {fade(0), fade(255), fade(0), fade(255), fade(0), fade(255)});
            run(_lbCoins[i], {fade(0), fade(255), fade(0), fade(255), fade(0), fade(255)});
            run(_spCoinsArray[i], {coinEffect(), fade(0), fade(255), coinEffect(), fade(0), fade(255), coinEffect(),
                                   fade(0), fade(255), coinEffect()});
            _state = 2;
            // Six 0.2-second fades blink the row three times in 1.2 seconds; the 1.8-second wait
            // lets them finish before the total changes.
            _waitState = 1.8f;
            break;
        case 2:
            if (_lbCoinsTotalVal) {
                const int32_t balance = gameEngineCoinShop ? gameEngineCoinShop->availableCoins() : 0;
                // The total shows the reward before case 4 pays it: a balance of 1000 and
                // difficulty 1 display "1250".
                _lbCoinsTotalVal->setString(std::to_string(balance + rewardFor(d)));
            }
            // Two fades take 0.4 seconds, the same as the wait set below.
            run(_lbCoinsTotalVal, {coinEffect(), fade(0), coinEffect(), fade(255), coinEffect()});
            _state = 3;
            _waitState = 0.4f;
            break;
        case 3:
            if (_lbCoinsGot) _lbCoinsGot->setOpacity(0);
            for (QNNode* n : {static_cast<QNNode*>(_lbMissions[i]), static_cast<QNNode*>(_lbCoins[i]),
                              static_cast<QNNode*>(_spCoinsArray[i])})
                run(n, {QNScaleTo::actionWithDuration(0.2f, 1, 0)});
            _state = 4;
            _waitState = 0.4f;
            break;
        case 4:
            // The reward reaches the bank only here, after the row has collapsed; the next mission
            // is then chosen and written into the row before it expands again.
            if (gameEngineCoinShop) gameEngineCoinShop->coinsEarned(rewardFor(d));
            _activeMission = gameEngineMissionManager ? gameEngineMissionManager->selectNextMissionFor(d, kGameEngineMissionNew)
                                                      : nullptr;
            if (_lbMissions[i] && gameEngineMissionManager)
                _lbMissions[i]->setString(gameEngineMissionManager->getMissionDescription(d));
            for (QNNode* n : {static_cast<QNNode*>(_lbMissions[i]), static_cast<QNNode*>(_lbCoins[i]),
                              static_cast<QNNode*>(_spCoinsArray[i])})
                run(n, {QNScaleTo::actionWithDuration(0.2f, 1, 1)});
            _state = 5;
            _waitState = 0.4f;
            break;
        // Going back to case 0 processes the next completed mission.
        case 5: _state = 0; break;
        case 6:
            // Anything still completed is paid at once. btnSkipClicked sets _state to 7, so this
            // case runs once.
            btnSkipClicked(_btnSkip);
            _missionDisplayCompleted = true;
            break;
        case 7: _missionDisplayCompleted = true; break;
        default: break;
    }
}

void GameEngineMenuLayerMissions::btnSkipClicked(GameEngineImageButton* sender) {
    (void)sender;
    if (gameEngineMissionManager)
        while (GameEngineMission* m = gameEngineMissionManager->getCompletedMission()) {
            const int32_t d = m->difficulty();
            // Without a coin shop nothing is paid, but missions are still replaced.
            if (gameEngineCoinShop) gameEngineCoinShop->coinsEarned(rewardFor(d));
            // Selection replaces the mission by one not completed, or leaves the track without one.
            gameEngineMissionManager->selectNextMissionFor(d, kGameEngineMissionNew);
        }
    // A zero wait lets the next tick reach case 7 at once and mark the display as completed.
    _state = 7;
    _waitState = 0;
}
