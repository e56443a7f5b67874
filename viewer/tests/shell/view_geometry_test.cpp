#include "shell/view_geometry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quillmarsh::viewer::shell {
namespace {

View laid_out(ScalingMode mode, Pair window, Pair video, double scale = 1) {
    View v;
    v.mode = mode;
    view_relayout(v, {std::nullopt, window, video, scale});
    return v;
}

TEST(ViewGeometry, ScalingModes) {
    struct Row {
        ScalingMode mode;
        Pair window, video;
        double scale;
        double zoom;
    } rows[] = {
        {ScalingMode::Fill, {1000, 1000}, {1920, 1080}, 1, (1000.0 / 1080) / (1000.0 / 1920)},
        {ScalingMode::Fill, {1920, 1080}, {1280, 720}, 1, 1},
        {ScalingMode::Native, {1920, 1080}, {3840, 2160}, 1, 2},
        {ScalingMode::Native, {1920, 1080}, {3840, 2160}, 2, 1},
        {ScalingMode::Native, {3840, 2160}, {640, 360}, 1, 1.0 / 6},
        {ScalingMode::Fit, {800, 600}, {1920, 1080}, 1, 1},
    };
    for (const Row& row : rows) {
        const View v = laid_out(row.mode, row.window, row.video, row.scale);
        EXPECT_NEAR(v.zoom, row.zoom, 1e-4) << row.window.width << " " << row.video.width;
        EXPECT_EQ(v.pan_x, 0);
    }
}

TEST(ViewGeometry, ZoomAndPanRules) {
    View v = laid_out(ScalingMode::Fit, {1600, 900}, {1600, 900});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(view_zoom_at(v, 0, 0, 0, 0, 0));
    EXPECT_FALSE(view_zoom_at(v, -1, 0, 0, 0, 0));
    EXPECT_FALSE(view_zoom_at(v, 2, 0, 0, nan, 0));
    EXPECT_EQ(v.zoom, 1);
    EXPECT_FALSE(v.manual_zoom);
    EXPECT_TRUE(view_zoom_at(v, 2, 0, 0, 800, 450));
    EXPECT_EQ(v.zoom, 2);
    EXPECT_EQ(v.pan_x, 0);
    View w = laid_out(ScalingMode::Fit, {1600, 900}, {1600, 900});
    view_zoom_at(w, 2, 0, 0, 900, 450);
    EXPECT_EQ(w.pan_x, -100);
    EXPECT_TRUE(view_set_zoom(w, 7));
    EXPECT_EQ(w.zoom, 5);
    EXPECT_TRUE(view_set_zoom(w, -3));
    EXPECT_EQ(w.zoom, 1);
    EXPECT_EQ(w.pan_x, 0);  // the picture no larger than the window stays centred
    EXPECT_FALSE(view_set_zoom(w, std::numeric_limits<double>::infinity()));
}

TEST(ViewGeometry, FitClampsAnyPanAndARelayoutWithTheSameValuesKeepsAManualPan) {
    View v = laid_out(ScalingMode::Fit, {1000, 1000}, {1920, 1080});
    view_zoom_at(v, 1, 500, 500, 0, 0);
    EXPECT_NEAR(v.pan_x, 0, 1e-9);
    EXPECT_EQ(v.pan_y, 0);
    view_set_zoom(v, 3);
    view_zoom_at(v, 1, 100, 0, 0, 0);
    const double pan = v.pan_x;
    EXPECT_NEAR(pan, 100, 1e-9);
    view_relayout(v, {std::nullopt, {1000, 1000}, {1920, 1080}, 1});
    EXPECT_EQ(v.pan_x, pan);
}

TEST(ViewGeometry, ZoomsBelowOneBecomeOneOnAnyUserZoom) {
    View v = laid_out(ScalingMode::Native, {3840, 2160}, {1280, 720});
    view_relayout(v, {Pair{640, 360}, {3840, 2160}, {1280, 720}, 1});
    EXPECT_LT(v.zoom, 1);
    view_zoom_at(v, 1, -1, -1, 0, 0);
    EXPECT_EQ(v.zoom, 1);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
