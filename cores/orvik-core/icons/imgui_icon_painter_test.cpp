/*
 * Draws through ImGuiIconPainter into a real ImGui draw list and checks the vertices and triangles
 * that come back, then checks the polygon helpers on their own. The fixture opens a new context
 * and frame before a test and closes both afterwards, so the background list starts empty and
 * nothing is rendered. Tests that draw several shapes note the vertex count first, because the
 * list keeps growing within a frame.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "orvik-core/icons/icon_polygon.h"
#include "orvik-core/icons/imgui_icon_painter.h"
#include "orvik-core/icons/paint_icon.h"

namespace orvik {
namespace {

constexpr IconColor kInk{255, 255, 255, 255};

// One ImGui frame without a window or a GPU; shapes go to the background list.
class ImGuiPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 400);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        // Fetching the pixels is what builds the font atlas here. There is no renderer backend to
        // do it, and NewFrame needs a built atlas, so this has to come first.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        // The list belongs to the context, so the pointer is good until DestroyContext.
        list_ = ImGui::GetBackgroundDrawList();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }

    struct Bounds {
        // Starts inside out, so the first vertex replaces all four limits. With no vertices the
        // box stays inverted.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    };
    Bounds bounds_from(int first_vertex) const {
        Bounds b;
        for (int i = first_vertex; i < list_->VtxBuffer.Size; ++i) {
            const ImVec2 p = list_->VtxBuffer[i].pos;
            b.x0 = std::min(b.x0, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x);
            b.y1 = std::max(b.y1, p.y);
        }
        return b;
    }

    ImDrawList* list_ = nullptr;
};

TEST_F(ImGuiPainterTest, RectangleStrokesSitInsideOnOrOutsideTheEdge) {
    // How far the drawn geometry reaches beyond the rectangle, for each placement.
    // ImGui adds an anti-aliasing fringe of its own, the same for all three.
    const auto reach = [&](StrokePlacement placement) {
        const int start = list_->VtxBuffer.Size;
        ImGuiIconPainter painter(*list_);
        painter.rect({100, 100}, {200, 160}, 0, kTransparent, {4.0f, kInk}, placement);
        EXPECT_LT(start, list_->VtxBuffer.Size);
        const Bounds b = bounds_from(start);
        // The overhang on the left must equal the one at the bottom, so one number can stand for
        // the reach.
        EXPECT_NEAR(100 - b.x0, b.y1 - 160, 0.01f);
        return 100 - b.x0;
    };
    const float inside = reach(StrokePlacement::Inside);
    const float centred = reach(StrokePlacement::Centred);
    const float outside = reach(StrokePlacement::Outside);
    // With a stroke of 4 the outer edge of the ink lies at x = 100 for Inside, 98 for Centred and
    // 96 for Outside. What remains for Inside is the fringe, and the other two steps are 2 apart.
    EXPECT_LE(inside, 1.01f);
    EXPECT_NEAR(centred - inside, 2.0f, 0.01f);
    EXPECT_NEAR(outside - centred, 2.0f, 0.01f);
}

TEST_F(ImGuiPainterTest, CounterClockwiseConvexFillKeepsItsFringeOutside) {
    const std::vector<IconPoint> square_ccw{{10, 10}, {10, 50}, {50, 50}, {50, 10}};
    ASSERT_LT(polygon_signed_area2(square_ccw), 0.0f);
    ImGuiIconPainter painter(*list_);
    painter.path(square_ccw, true, kInk, IconStroke::none());
    const Bounds b = bounds_from(0);
    // The fringe reaches half a pixel past the edge, so 10..50 becomes 9.5..50.5.
    EXPECT_NEAR(b.x0, 9.5f, 0.05f);
    EXPECT_NEAR(b.x1, 50.5f, 0.05f);
}

TEST_F(ImGuiPainterTest, NonConvexFillIsSplitAndStaysOutOfTheNotch) {
    // An L: the square 20..40 x 20..40 is the notch.
    const std::vector<IconPoint> ell{{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 40}, {0, 40}};
    ImGuiIconPainter painter(*list_);
    painter.path(ell, true, kInk, IconStroke::none());
    ASSERT_GT(list_->VtxBuffer.Size, 0);
    // Three consecutive indices form one triangle. One cut across the notch, such as (40,20),
    // (20,20), (20,40), would have its centroid near (26.7, 26.7) and fail; the extra 0.5 allows
    // for the fringe.
    for (int i = 0; i + 2 < list_->IdxBuffer.Size; i += 3) {
        ImVec2 centroid{0, 0};
        for (int k = 0; k < 3; ++k) {
            const ImVec2 p = list_->VtxBuffer[list_->IdxBuffer[i + k]].pos;
            centroid.x += p.x / 3;
            centroid.y += p.y / 3;
        }
        EXPECT_FALSE(centroid.x > 20.5f && centroid.y > 20.5f) << centroid.x << "," << centroid.y;
    }
}

TEST_F(ImGuiPainterTest, InvisibleAndNonFiniteShapesAddNothing) {
    ImGuiIconPainter painter(*list_);
    const float inf = std::numeric_limits<float>::infinity();
    painter.circle({inf, 10}, 5, kInk, IconStroke::none());
    painter.circle({10, 10}, 5, kTransparent, IconStroke::none());
    painter.path(std::vector<IconPoint>{{0, 0}, {10, 10}}, false, kTransparent, IconStroke::none());
    painter.rect({0, 0}, {inf, 10}, 0, kInk, {1, kInk}, StrokePlacement::Inside);
    // An icon whose square lies at infinity.
    paint_icon(IconId::Search, painter, {{0, 0}, {inf, 20}}, kInk);
    EXPECT_EQ(list_->VtxBuffer.Size, 0);
}

TEST_F(ImGuiPainterTest, EveryIconProducesGeometry) {
    ImGuiIconPainter painter(*list_);
    for (int id = 0; id < 256; ++id) {
        const int before = list_->VtxBuffer.Size;
        paint_icon(static_cast<IconId>(id), painter, {{0, 0}, {24, 24}}, kInk);
        EXPECT_EQ(list_->VtxBuffer.Size > before, id < kIconCount) << id;
    }
}

TEST(IconPolygon, ConvexityAndTriangulation) {
    const std::vector<IconPoint> square{{0, 0}, {10, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}};
    const std::vector<IconPoint> ell{{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 40}, {0, 40}};
    // The star crosses itself although its corners turn the same way, so the turn direction alone
    // cannot prove convexity. The square above has a repeated and a collinear point and must still
    // pass.
    const std::vector<IconPoint> star{{10, 0}, {16, 18}, {1, 7}, {19, 7}, {4, 18}};
    EXPECT_TRUE(is_convex_polygon(square));
    EXPECT_FALSE(is_convex_polygon(ell));
    EXPECT_FALSE(is_convex_polygon(star));
    EXPECT_FALSE(is_convex_polygon(std::vector<IconPoint>{{0, 0}, {1, 1}}));

    const auto triangles = triangulate_polygon(ell);
    // Six corners give 6 - 2 = 4 triangles, and their areas must add up to the L: 40 * 40 - 20 *
    // 20 = 1200.
    ASSERT_EQ(triangles.size(), 4u);
    float area = 0;
    for (const auto& t : triangles) area += std::fabs(polygon_signed_area2(t)) / 2;
    EXPECT_NEAR(area, 1200.0f, 1e-3f);
}

}  // namespace
}  // namespace orvik
