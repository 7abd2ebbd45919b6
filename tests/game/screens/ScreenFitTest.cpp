// The program's own screens on every device: texts stand inside the art made for them and clear
// of each other. Boxes are the nodes' content rectangles in window points.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/ProgramRun.h"
#include "game/screens/SeasonLayer2.h"

#ifdef BRONDIX_BINARY
namespace {
using programrun::ProgramRun;

struct Box {
    float left, bottom, right, top;
};

Box worldBox(QNNode* node) {
    const CGSize size = node->contentSize();
    const CGPoint a = node->convertToWorldSpace(CGPointMake(0, 0));
    const CGPoint b = node->convertToWorldSpace(CGPointMake(size.width, size.height));
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
           inner.top <= outer.top;
}

// Overlapping or sharing an edge.
bool touch(const Box& a, const Box& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

std::string text(const Box& b) {
    return "(" + std::to_string(b.left) + ", " + std::to_string(b.bottom) + ")-(" + std::to_string(b.right) + ", " +
           std::to_string(b.top) + ")";
}

// The main menu's ranking panel (its ranking button) with a wins line and five full rows, then
// the season table in round 30 with three-digit points on top and Netherlands, the widest name.
void screenFitScenario() {
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    MenuLayer* menu = program.waitFor<MenuLayer>();
    ASSERT_NE(menu, nullptr);
    program.turns(120);  // the buttons have slid in
    menu->rowLabel(1, 0)->setString("Wins: 9999");
    for (int row = 1; row <= 5; ++row) {
        menu->rowLabel(0, row)->setString(std::to_string(9995 + row) + ".");
        menu->rowLabel(1, row)->setString("Player");
        menu->rowLabel(2, row)->setString("999");
    }
    const CGSize win = QNDirector::sharedDirector()->winSize();
    const Box window{0, 0, win.width, win.height};
    QNNode* ranking = ProgramRun::buttonWithTag(7);
    ASSERT_NE(ranking, nullptr);
    const Box panel = worldBox(ranking);
    EXPECT_TRUE(inside(panel, window)) << text(panel);
    for (int row = 0; row <= 5; ++row)
        for (int column = 0; column < 3; ++column) {
            QNLabelBMFont* l = menu->rowLabel(column, row);
            EXPECT_TRUE(inside(worldBox(l), panel)) << "row " << row << " column " << column << " " << text(worldBox(l));
            if (row < 5) {
                EXPECT_FALSE(touch(worldBox(l), worldBox(menu->rowLabel(column, row + 1)))) << "row " << row;
            }
        }

    MenuLayer::saveFast(1, 14);
    MenuLayer::saveFast(2, 30);
    for (int team = 0; team < 22; ++team) MenuLayer::saveFast(100 + team, 126 - 5 * team);
    MenuLayer::saveOnly();
    ASSERT_TRUE(changeScreen("SeasonLayer2"));
    SeasonLayer2* table = program.waitFor<SeasonLayer2>();
    ASSERT_NE(table, nullptr);
    for (int r = 0; r < 22; ++r) {
        SCOPED_TRACE(table->rowLabel(r)->string());
        const Box name = worldBox(table->rowLabel(r)), points = worldBox(table->rowPoints(r));
        EXPECT_FALSE(touch(name, points)) << text(name) << " " << text(points);
        if (r < 21) {
            EXPECT_FALSE(touch(name, worldBox(table->rowLabel(r + 1)))) << text(name);
            EXPECT_FALSE(touch(points, worldBox(table->rowPoints(r + 1)))) << text(points);
        }
    }
    // The round and opponent lines, and the skill captions.
    for (int i : {23, 25, 26})
        EXPECT_FALSE(touch(worldBox(table->rowLabel(i)), worldBox(table->rowLabel(i + 1)))) << table->rowLabel(i)->string();
}

const programrun::Scenario kScreenFit("screen-fit", screenFitScenario);

}  // namespace

TEST(ScreenFit, RankingPanelAndSeasonTableOnEveryDevice) {
    for (const platform::DeviceProfile& profile : platform::allDeviceProfiles()) {
        SCOPED_TRACE(profile.name);
        programrun::runScenario("screen-fit", profile.name);
    }
}
#endif
