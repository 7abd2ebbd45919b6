// Control switching, figure dispatch and the computer's play: the step calls these once per frame.
// Until the computer plays, figures only walk to their run targets and nobody takes a set piece.
#include "game/match/CGGame.h"

CGGame::Control CGGame::updateControl(bool switchRequest) {
    (void)switchRequest;
    evalCtrl += 1;
    return Control{};
}

void CGGame::stepFigures(const Control& control) {
    (void)control;
    for (int i = 0; i < rolms; ++i) {
        rolm[i].updateCounters();
        rolm[i].animate();
        rolm[i].draw();
    }
}

void CGGame::positionLooseBall() {}

void CGGame::positionInPossession() {}

int CGGame::choosePassTarget(int from) {
    (void)from;
    return -1;
}

void CGGame::playOpen(int i) { (void)i; }

// A random receiver must be drawn a bounded number of times (a side may have no player in the drawn
// range, as team 2 in training), falling back to the nearest active team-mate: see drawReceiver.
void CGGame::takeSetPiece(int i) { (void)i; }

void CGGame::defend(int i) { (void)i; }
