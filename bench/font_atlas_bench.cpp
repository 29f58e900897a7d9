// Cost of the kit fonts' on-demand glyphs: rebuilding the font atlas when a
// frame draws one Chinese character it has not drawn before (the hitch a new
// string causes), and laying out a line of mixed text once its characters
// are in the atlas (what every frame pays).

#if __has_include("orvik-core/theme/fonts.h")

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"

namespace {

std::string utf8(char32_t c) {
  std::string s;
  s += static_cast<char>(0xE0 | (c >> 12));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

void BM_AtlasRebuildForANewCjkCharacter(benchmark::State& state) {
  orvik::testing::Harness h;
  orvik::register_kit_fonts(h.ctx());
  const orvik::FontId body = h.ctx().dark_style()->font(orvik::TextStyle::Body);
  h.update_fonts();
  char32_t next = 0x4E00;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = utf8(next++);
    h.frame([&](orvik::Ui& ui) { ui.painter().text({10, 10}, orvik::Align2::left_top(), text, body, {}); });
    state.ResumeTiming();
    benchmark::DoNotOptimize(h.update_fonts());
  }
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  state.counters["atlas_px"] = static_cast<double>(atlas.TexWidth) * atlas.TexHeight;
}
BENCHMARK(BM_AtlasRebuildForANewCjkCharacter)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_LayoutMixedLine(benchmark::State& state) {
  orvik::testing::Harness h;
  orvik::register_kit_fonts(h.ctx());
  const orvik::FontId body = h.ctx().dark_style()->font(orvik::TextStyle::Body);
  const std::string line = "设备 Device 0x1234:0x5678 — 描述符 descriptor, 传输 64 B";
  h.ctx().fonts().request_glyphs(line, body);
  h.update_fonts();
  for (auto _ : state) benchmark::DoNotOptimize(h.ctx().fonts().layout(line, body, {}));
}
BENCHMARK(BM_LayoutMixedLine);

}  // namespace

BENCHMARK_MAIN();

#else
int main() { return 0; }
#endif
