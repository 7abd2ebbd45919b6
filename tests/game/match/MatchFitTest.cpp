// What the match draws fits on every device: the clock and the score inside their score board
// whatever they say, and the pitch picture under the whole window wherever the camera goes. The
// program runs in a child per device profile; the camera's frames are kept in
// "test-artefacts/match-fit" beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "game/match/GameLayer.h"
#include "game/match/HudLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/ProgramRun.h"
#include "game/screens/ScreenFlow.h"
#include "platform/display/GLContext.h"

#ifdef BRONDIX_BINARY
namespace {
using programrun::ProgramRun;

struct Box {
    float left, bottom, right, top;
};

std::string text(const Box& b) {
    char s[96];
    std::snprintf(s, sizeof s, "(%.1f, %.1f)-(%.1f, %.1f)", b.left, b.bottom, b.right, b.top);
    return s;
}

bool inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
           inner.top <= outer.top;
}

bool overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// A rectangle of a node's own content in window points.
Box worldBox(QNNode* node, float x0, float y0, float x1, float y1) {
    const CGPoint a = node->convertToWorldSpace(CGPointMake(x0, y0));
    const CGPoint b = node->convertToWorldSpace(CGPointMake(x1, y1));
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Box worldBox(QNNode* node) { return worldBox(node, 0, 0, node->contentSize().width, node->contentSize().height); }

HudLayer* overlay() {
    QNScene* scene = QNDirector::sharedDirector()->runningScene();
    for (uint32_t i = 0; scene && scene->children() && i < scene->children()->count(); ++i)
        if (auto* hud = dynamic_cast<HudLayer*>(static_cast<QNNode*>(scene->children()->objectAtIndex(i)))) return hud;
    return nullptr;
}

// The row of the team whose code the score board's font draws widest.
int widestCode() {
    QNLabelBMFont* probe = QNLabelBMFont::labelWithString(" ", "Tahoma.fnt");
    int widest = 0;
    float width = 0;
    for (int t = 0; t < kTeamCount; ++t) {
        const float w = probe->measure(qnUTF16FromUTF8(teams[t].code), 0).width;
        if (w > width) width = w, widest = t;
    }
    return widest;
}

// Every text the clock can show: each second of both halves and of their stoppage, whose length
// (1-4 minutes in the first half, 2-5 in the second) is known only when it is drawn. A match's
// length sets only how fast the clock runs, and there is no extra period.
void eachClock(CGGame& g, const std::function<void()>& check) {
    g.end = 0;
    for (int period = 1; period <= 2; ++period) {
        const int regular = period == 1 ? 45 : 90;
        for (int add : period == 1 ? std::vector<int>{0, 1, 2, 3, 4} : std::vector<int>{0, 2, 3, 4, 5}) {
            const int first = add ? regular : regular - 45, last = regular + add;
            for (int minute = first; minute <= last; ++minute)
                for (int second = 0; second < (minute == last && add ? 1 : 60); ++second) {
                    g.period = period;
                    g.timeAdd = add;
                    g.time = float(minute * 3600 + second * 60);
                    check();
                }
        }
    }
}

// A quick match against the team with the widest code, past its intro.
void matchFitScenario() {
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    team2 = widestCode();
    quickMode = 1;
    ASSERT_TRUE(changeScreen("LoadingLayer"));
    GameLayer* layer = nullptr;
    for (int i = 0; i < 600 && !(layer = program.screen<GameLayer>()); ++i) program.turns(1);
    ASSERT_NE(layer, nullptr);
    program.turns(400);
    HudLayer* hud = overlay();
    ASSERT_TRUE(hud && hud->game() && hud->scoreBack());
    CGGame& g = *hud->game();

    // The clock lies inside the board's rim (its art is 155 x 20 points with a rim of 1), clear of
    // the second team's code; it is drawn at the codes' size where it fits beside them.
    QNSprite* board = hud->scoreBack();
    const float k = board->contentSize().width / 155;
    const Box rim = worldBox(board, k, k, 154 * k, 19 * k);
    QNLabelBMFont* code = hud->scoreTxt(2);
    QNLabelBMFont* clock = hud->scoreTxt(3);
    int failures = 0;
    eachClock(g, [&] {
        hud->tick();
        const Box b = worldBox(clock), c = worldBox(code);
        if (failures < 5 && (!inside(b, rim) || overlap(b, c) || clock->scale() != code->scale())) {
            ++failures;
            ADD_FAILURE() << "the clock \"" << clock->string() << "\" " << text(b) << " at scale " << clock->scale()
                          << ": the board's rim " << text(rim) << ", the code \"" << code->string() << "\" "
                          << text(c);
        }
    });

    // The score lies between the board's dividers, at the codes' size while each side has one digit.
    const Box cell = worldBox(board, 37 * k, k, 71 * k, 19 * k);
    QNLabelBMFont* score = hud->scoreTxt(1);
    const struct {
        int home, away;
        bool codesSize;
    } scores[] = {{0, 0, true}, {9, 9, true}, {10, 0, false}, {10, 10, false}, {99, 99, false}, {0, 0, true}};
    for (const auto& r : scores) {
        g.stat_score[1] = r.home;
        g.stat_score[2] = r.away;
        hud->tick();
        SCOPED_TRACE(score->string());
        EXPECT_TRUE(inside(worldBox(score), cell)) << text(worldBox(score)) << " outside " << text(cell);
        if (r.codesSize) EXPECT_EQ(score->scale(), code->scale());
        else EXPECT_LE(score->scale(), code->scale());
    }

    // The camera at each corner of the pitch, in open play, zoomed out for a set piece there, and
    // on its way back from a set piece at the other end: the pitch picture covers the window.
    g.pause = 1;  // the match stands still; the camera is moved here
    const std::filesystem::path shots = std::filesystem::path(BRONDIX_BINARY).parent_path() / "test-artefacts" / "match-fit";
    std::filesystem::create_directories(shots);
    const CGSize win = QNDirector::sharedDirector()->winSize();
    const Box window{0, 0, win.width, win.height};
    enum How { OpenPlay, SetPiece, FromTheOtherEnd };
    const struct {
        const char* name;
        float x, z;
        How how;
    } views[] = {
        {"far-left", -600, 300, OpenPlay},          {"far-right", 600, 300, OpenPlay},
        {"near-left", -600, -300, OpenPlay},        {"near-right", 600, -300, OpenPlay},
        {"far-left-corner-kick", -600, 300, SetPiece}, {"far-right-corner-kick", 600, 300, SetPiece},
        {"near-left-corner-kick", -600, -300, SetPiece}, {"near-right-corner-kick", 600, -300, SetPiece},
        {"far-left-after-a-kick", -600, 300, FromTheOtherEnd}, {"near-right-after-a-kick", 600, -300, FromTheOtherEnd},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        g.kickoff = g.goalkick = g.corner = g.throwin = 0;
        auto follow = [&](float x, float z, int frames) {
            g.ball.setPosition(x, 0, z);
            for (int i = 0; i < frames; ++i) g.updateCamera(int(g.ball.x * 1.5f));
        };
        if (v.how == FromTheOtherEnd) {
            g.corner = 10;
            follow(-v.x, -v.z, 200);
            g.corner = 0;
            follow(v.x, v.z, 60);  // the camera is there; the zoom is still coming back
        } else {
            g.corner = v.how == SetPiece ? 10 : 0;
            follow(v.x, v.z, 600);
        }
        Box picture{1e9f, 1e9f, -1e9f, -1e9f};
        for (uint32_t i = 0; i < layer->children()->count(); ++i) {
            auto* node = static_cast<QNNode*>(layer->children()->objectAtIndex(i));
            if (!dynamic_cast<QNSprite*>(node)) continue;  // the pitch's halves; the figures are in a batch
            const Box b = worldBox(node);
            picture = {std::min(picture.left, b.left), std::min(picture.bottom, b.bottom),
                       std::max(picture.right, b.right), std::max(picture.top, b.top)};
        }
        EXPECT_TRUE(inside(window, picture)) << "the pitch picture " << text(picture) << " at scale " << layer->scale();
        platform::mainGLContext()->captureAtNextPresent(
            (shots / (platform::currentDeviceProfile().name + "-" + v.name + ".png")).string());
        program.turns(1);
    }
}

const programrun::Scenario kMatchFit("match-fit", matchFitScenario);

}  // namespace

TEST(MatchFit, TheMatchFitsEveryDevice) {
    programrun::runOnEveryDevice("match-fit");
}
#endif
