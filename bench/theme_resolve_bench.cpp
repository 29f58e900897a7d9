// Cost of the theme calls every component makes while it draws: resolving
// the theme of a region (installed theme, and a region theme a few levels up
// against a region's own style copy), the per-frame install that changes
// nothing, and one step of a value transition.

#if __has_include("orvik-core/theme/theme.h")

#include <benchmark/benchmark.h>

#include "orvik-core/animation/transition.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/theme.h"

namespace {

using orvik::Ui;

// Runs `body` inside one frame of a headless window with the dark theme installed.
template <class F>
void in_frame(F&& body) {
  orvik::testing::Harness h;
  orvik::install_theme(orvik::make_dark_theme(), h.ctx());
  h.frame([&](Ui& root) { body(root); });
}

void BM_ResolveInstalledTheme(benchmark::State& state) {
  in_frame([&](Ui& root) {
    root.scope(orvik::UiBuilder(), [&](Ui& a) {
      a.scope(orvik::UiBuilder(), [&](Ui& inner) {
        for (auto _ : state) benchmark::DoNotOptimize(orvik::resolve_theme(inner));
      });
    });
  });
}
BENCHMARK(BM_ResolveInstalledTheme);

void BM_ResolveRegionThemeAgainstOwnStyle(benchmark::State& state) {
  in_frame([&](Ui& root) {
    const orvik::ThemeSnapshot snap{root.ctx().style(), orvik::make_dark_theme()};
    orvik::UiBuilder tagged;
    tagged.info = orvik::with_region_theme(orvik::UiStackInfo{}, snap);
    root.scope(tagged, [&](Ui& a) {
      a.scope(orvik::UiBuilder(), [&](Ui& b) {
        b.scope(orvik::UiBuilder(), [&](Ui& inner) {
          inner.spacing_mut().item_spacing.x += 1.0f;  // a private style copy: the full comparison runs
          for (auto _ : state) benchmark::DoNotOptimize(orvik::resolve_theme(inner));
        });
      });
    });
  });
}
BENCHMARK(BM_ResolveRegionThemeAgainstOwnStyle);

void BM_InstallUnchangedTheme(benchmark::State& state) {
  in_frame([&](Ui& root) {
    const orvik::OrvikTheme dark = orvik::make_dark_theme();
    for (auto _ : state) orvik::install_theme(dark, root.ctx());
  });
}
BENCHMARK(BM_InstallUnchangedTheme);

void BM_AnimateValue(benchmark::State& state) {
  in_frame([&](Ui& root) {
    const orvik::Id id = orvik::Id::from_text("bench").with("hover");
    float target = 0.0f;
    for (auto _ : state) {
      target = 1.0f - target;
      benchmark::DoNotOptimize(orvik::animate_value(orvik::EasingCurve::EaseOutCubic, root.ctx(), id, false, true,
                                                    0.1f, target));
    }
  });
}
BENCHMARK(BM_AnimateValue);

}  // namespace

BENCHMARK_MAIN();

#else
int main() { return 0; }
#endif
