#pragma once
// Grid tests run on the node fixture with a 480 x 320 window (content scale 1, 2D projection), so
// grids made for the window get a 512 x 512 texture holding 480 x 320 pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/grids/QNActionGrid.h"
#include "engine/fixtures/NodeFixture.h"
#include "platform/foundation/NSException.h"

class GridTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        glCacheInvalidate();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        glBindFramebuffer(GL_FRAMEBUFFER, screen());
    }
    static GLuint screen() {
        QNGLView* view = QNDirector::sharedDirector()->view();
        return view && view->renderer() ? view->renderer()->defaultFrameBuffer() : 0;
    }
    // A running node of the window's size.
    QNNode* windowNode() {
        QNNode* n = runningNode();
        n->setContentSize(CGSizeMake(480, 320));
        return n;
    }
};

// Runs `body` and answers the name and reason of the NSException it throws ("" when none).
template <class F>
std::pair<std::string, std::string> thrownBy(F body) {
    try {
        body();
    } catch (const NSException& e) {
        return {e.name, e.reason()};
    }
    return {"", ""};
}

inline bool sameVertex(_qnVertex3F a, _qnVertex3F b, float tolerance = 1e-3f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

inline bool sameQuad(const _qnQuad3& a, const _qnQuad3& b, float tolerance = 1e-3f) {
    return sameVertex(a.bl, b.bl, tolerance) && sameVertex(a.br, b.br, tolerance) &&
           sameVertex(a.tl, b.tl, tolerance) && sameVertex(a.tr, b.tr, tolerance);
}

inline bool isZeroQuad(const _qnQuad3& q) { return sameQuad(q, _qnQuad3{}, 0); }
