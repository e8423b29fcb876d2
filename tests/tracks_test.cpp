#include "render/tracks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bw {
namespace {

constexpr Easing ALL_KINDS[] = {Easing::Linear,     Easing::EaseIn,    Easing::EaseOut,
                                Easing::EaseInOut,  Easing::Standard,  Easing::Accelerate,
                                Easing::Decelerate, Easing::Overshoot, Easing::InOutStrong};

TEST(Ease, ReferenceValuesAtHalf) {
  struct Case {
    Easing kind;
    double expected;
  };
  const Case cases[] = {
      {Easing::Linear, 0.5},        {Easing::EaseIn, 0.3154},    {Easing::EaseOut, 0.6846},
      {Easing::EaseInOut, 0.5},     {Easing::Standard, 0.8024},  {Easing::Accelerate, 0.0393},
      {Easing::Decelerate, 0.9718}, {Easing::Overshoot, 1.0476}, {Easing::InOutStrong, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ease(c.kind, 0.5), c.expected, 5e-5) << int(c.kind);
  }
}

TEST(Ease, EndsAndClampingForEveryKind) {
  for (Easing kind : ALL_KINDS) {
    EXPECT_NEAR(ease(kind, 0.0), 0.0, 1e-9) << int(kind);
    EXPECT_NEAR(ease(kind, 1.0), 1.0, 1e-9) << int(kind);
    EXPECT_EQ(ease(kind, -3.0), ease(kind, 0.0)) << int(kind);
    EXPECT_EQ(ease(kind, 7.5), ease(kind, 1.0)) << int(kind);
    EXPECT_EQ(ease(kind, NAN), ease(kind, 0.0)) << int(kind);
  }
  // A byte outside the nine kinds eases linearly rather than reading past the curve table.
  EXPECT_EQ(ease(static_cast<Easing>(9), 0.3), 0.3);
  EXPECT_EQ(ease(static_cast<Easing>(255), 0.3), 0.3);
}

// The curve is checked against points computed independently from its control points with the
// Bernstein form, whichever of Newton or bisection found them.
TEST(Ease, FollowsTheBezierCurve) {
  struct Curve {
    Easing kind;
    double x1, y1, x2, y2;
  };
  const Curve curves[] = {
      {Easing::EaseIn, 0.42, 0, 1, 1},           {Easing::EaseOut, 0, 0, 0.58, 1},
      {Easing::EaseInOut, 0.42, 0, 0.58, 1},     {Easing::Standard, 0.25, 0.1, 0.25, 1},
      {Easing::Accelerate, 0.72, 0, 0.88, 0.08}, {Easing::Decelerate, 0.16, 1, 0.3, 1},
      {Easing::Overshoot, 0.22, 1.38, 0.36, 1},  {Easing::InOutStrong, 0.65, 0, 0.35, 1},
  };
  for (const auto& c : curves) {
    for (int i = 0; i <= 200; ++i) {
      const double s = i / 200.0;
      const double u = 1 - s;
      const double x = 3 * u * u * s * c.x1 + 3 * u * s * s * c.x2 + s * s * s;
      const double y = 3 * u * u * s * c.y1 + 3 * u * s * s * c.y2 + s * s * s;
      EXPECT_NEAR(ease(c.kind, x), y, 1e-6) << int(c.kind) << " s=" << s;
    }
  }
}

TEST(Ease, OnlyOvershootLeavesTheUnitRange) {
  for (Easing kind : ALL_KINDS) {
    double previous = 0;
    for (int i = 0; i <= 1000; ++i) {
      const double v = ease(kind, i / 1000.0);
      if (kind == Easing::Overshoot) continue;
      EXPECT_GE(v, 0.0) << int(kind);
      EXPECT_LE(v, 1.0) << int(kind);
      EXPECT_GE(v, previous - 1e-12) << int(kind) << " i=" << i;  // never turns back
      previous = v;
    }
  }

  double peak = 0;
  double peak_x = 0;
  for (int i = 0; i <= 1000; ++i) {
    const double x = i / 1000.0;
    const double v = ease(Easing::Overshoot, x);
    if (v > peak) {
      peak = v;
      peak_x = x;
    }
  }
  EXPECT_NEAR(peak, 1.048, 1e-3);
  EXPECT_NEAR(peak_x, 0.48, 0.02);
  EXPECT_LT(ease(Easing::Overshoot, 0.30), 1.0);
  EXPECT_GT(ease(Easing::Overshoot, 0.34), 1.0);
  EXPECT_GT(ease(Easing::Overshoot, 0.99), 1.0);
  EXPECT_LT(ease(Easing::Accelerate, 0.3), 0.01);  // stays near 0 for most of the segment
}

TEST(ScalarTrack, InterpolatesSegmentsWithTheirEasing) {
  const ScalarTrack linear({{0, 0}, {100, 10}});
  EXPECT_DOUBLE_EQ(linear.sample(25), 2.5);
  EXPECT_DOUBLE_EQ(linear.sample(0), 0);
  EXPECT_DOUBLE_EQ(linear.sample(100), 10);
  EXPECT_DOUBLE_EQ(linear.sample(-50), 0);
  EXPECT_DOUBLE_EQ(linear.sample(1e9), 10);

  const ScalarTrack in_out({{0, 0}, {100, 10}}, {Easing::EaseInOut});
  EXPECT_NEAR(in_out.sample(50), 5, 1e-9);
  EXPECT_NEAR(in_out.sample(25), 10 * ease(Easing::EaseInOut, 0.25), 1e-12);

  // A later segment eases on its own local fraction.
  const ScalarTrack two({{0, 0}, {100, 10}, {300, 30}}, std::string_view("\x00\x01", 2));
  EXPECT_NEAR(two.sample(200), 10 + 20 * ease(Easing::EaseIn, 0.5), 1e-12);

  // Overshoot passes beyond the end value and comes back.
  const ScalarTrack pop({{0, 0}, {100, 10}}, {Easing::Overshoot});
  EXPECT_GT(pop.sample(48), 10.4);
  EXPECT_DOUBLE_EQ(pop.sample(100), 10);
}

TEST(ScalarTrack, OneKeyIsConstant) {
  const ScalarTrack one({{50, 7}}, {Easing::Overshoot});
  EXPECT_TRUE(one.easings.empty());
  for (double t : {-100.0, 0.0, 50.0, 51.0, 1e6}) EXPECT_EQ(one.sample(t), 7) << t;
}

TEST(ScalarTrack, TwoKeysAtOneTimeMakeAJump) {
  const ScalarTrack jump({{0, 0}, {100, 0}, {100, 1}, {200, 1}});
  EXPECT_EQ(jump.sample(99.9), 0);
  EXPECT_EQ(jump.sample(100), 1);
  EXPECT_EQ(jump.sample(150), 1);
}

TEST(ScalarTrack, HoldSteps) {
  ScalarTrack steps({{0, 1}, {10, 2}, {20, 3}});
  steps.hold = true;
  EXPECT_EQ(steps.sample(-5), 1);
  EXPECT_EQ(steps.sample(0), 1);
  EXPECT_EQ(steps.sample(9.99), 1);
  EXPECT_EQ(steps.sample(10), 2);
  EXPECT_EQ(steps.sample(19.99), 2);
  EXPECT_EQ(steps.sample(20), 3);
  EXPECT_EQ(steps.sample(500), 3);
}

TEST(ScalarTrack, EasingStringsAreCutOrPaddedWithLinear) {
  const std::vector<ScalarKey> keys = {{0, 0}, {10, 1}, {20, 2}, {30, 3}};
  struct Case {
    std::string bytes;
    std::vector<Easing> expected;
  };
  const Case cases[] = {
      {"", {Easing::Linear, Easing::Linear, Easing::Linear}},
      {"\x03", {Easing::EaseInOut, Easing::Linear, Easing::Linear}},
      {"\x01\x02\x07", {Easing::EaseIn, Easing::EaseOut, Easing::Overshoot}},
      {"\x01\x02\x07\x08\x08", {Easing::EaseIn, Easing::EaseOut, Easing::Overshoot}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScalarTrack(keys, c.bytes).easings, c.expected) << c.bytes.size();
  }
  EXPECT_TRUE(ScalarTrack({}, "\x01").easings.empty());
  EXPECT_EQ(ScalarTrack(keys, std::vector<Easing>{Easing::Decelerate}).easings.front(),
            Easing::Decelerate);
}

TEST(ScalarTrack, KeysStayInTheOrderPassed) {
  const ScalarTrack track({{100, 1}, {0, 2}});
  EXPECT_EQ(track.times, (std::vector<double>{100, 0}));
  EXPECT_EQ(track.values, (std::vector<double>{1, 2}));
  EXPECT_FALSE(track.hold);
}

TEST(ScalarTrack, EmptyOrMismatchedTracksSampleSafely) {
  const ScalarTrack empty;
  EXPECT_EQ(empty.sample(10), 0);
  EXPECT_EQ(ScalarTrack(std::vector<ScalarKey>{}).sample(0), 0);

  RectTrack broken;  // filled by hand with fewer times than values
  broken.times = {0};
  broken.values = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  EXPECT_EQ(broken.sample(50), (RectD{1, 2, 3, 4}));
}

TEST(Vec2Track, InterpolatesBothComponents) {
  const Vec2Track track({{0, 0, 100}, {100, 10, 0}, {200, 10, 50}}, {Easing::Linear});
  EXPECT_EQ(track.sample(-1), (Vec2D{0, 100}));
  EXPECT_EQ(track.sample(25), (Vec2D{2.5, 75}));
  EXPECT_EQ(track.sample(150), (Vec2D{10, 25}));
  EXPECT_EQ(track.sample(300), (Vec2D{10, 50}));

  const Vec2Track eased({{0, 0, 0}, {100, 10, 20}}, "\x05");
  const double e = ease(Easing::Accelerate, 0.5);
  EXPECT_NEAR(eased.sample(50).x, 10 * e, 1e-12);
  EXPECT_NEAR(eased.sample(50).y, 20 * e, 1e-12);
}

TEST(RectTrack, HoldsEachRectangleUntilTheNextKey) {
  RectTrack track;
  track.times = {0, 100, 200};
  track.values = {{0, 0, 10, 10}, {5, 5, 20, 20}, {9, 9, 1, 1}};
  track.hold = true;
  EXPECT_EQ(track.sample(50), (RectD{0, 0, 10, 10}));
  EXPECT_EQ(track.sample(100), (RectD{5, 5, 20, 20}));
  EXPECT_EQ(track.sample(250), (RectD{9, 9, 1, 1}));

  track.hold = false;  // without easings every segment is linear
  EXPECT_EQ(track.sample(50), (RectD{2.5, 2.5, 15, 15}));
}

TEST(HoldUntil, AppendsTheLastValueAtTheEnd) {
  const auto keys = hold_until(std::vector<ScalarKey>{{0, 0}, {200, 5}}, 680);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].time, 680);
  EXPECT_EQ(keys[2].value, 5);

  // The appended segment is Linear unless the easing string covers it; the value holds anyway.
  const ScalarTrack track(keys, "\x03");
  EXPECT_EQ(track.easings[1], Easing::Linear);
  EXPECT_EQ(track.sample(500), 5);

  EXPECT_EQ(hold_until(std::vector<ScalarKey>{{0, 0}, {680, 5}}, 680).size(), 2u);
  EXPECT_EQ(hold_until(std::vector<ScalarKey>{{0, 0}, {900, 5}}, 680).size(), 2u);
  EXPECT_TRUE(hold_until(std::vector<ScalarKey>{}, 680).empty());

  const auto moves = hold_until(std::vector<Vec2Key>{{0, 1, 2}, {100, 3, 4}}, 1380);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[2].time, 1380);
  EXPECT_EQ(moves[2].x, 3);
  EXPECT_EQ(moves[2].y, 4);
}

}  // namespace
}  // namespace bw
