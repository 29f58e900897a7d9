// Cost of painting the whole icon set once, as a frame full of icons would:
// into the recording painter (the icon code alone) and into an ImGui draw list
// (icon code plus ImGui's tessellation).

#if __has_include("orvik-core/icons/paint_icon.h")

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "orvik-core/icons/imgui_icon_painter.h"
#include "orvik-core/icons/paint_icon.h"
#include "orvik-core/icons/recording_painter.h"

namespace {

constexpr orvik::IconColor kInk{230, 230, 230, 255};

// Lays icons out in rows of 16, left to right: id 35 at size 48 falls in column 3 of row 2, so its
// top left corner is (144, 96).
orvik::IconRect cell(int id, float size) {
    const float x = static_cast<float>(id % 16) * size;
    const float y = static_cast<float>(id / 16) * size;
    return {{x, y}, {x + size, y + size}};
}

void BM_PaintAllIconsRecorded(benchmark::State& state) {
    const float size = static_cast<float>(state.range(0));
    orvik::RecordingPainter painter;
    for (auto _ : state) {
        // The painter outlives the iteration, so without this the shapes of earlier passes would
        // pile up.
        painter.clear();
        for (int id = 0; id < orvik::kIconCount; ++id) {
            orvik::paint_icon(static_cast<orvik::IconId>(id), painter, cell(id, size), kInk);
        }
        benchmark::DoNotOptimize(painter.shapes().data());
    }
    state.SetItemsProcessed(state.iterations() * orvik::kIconCount);
}
BENCHMARK(BM_PaintAllIconsRecorded)->Arg(16)->Arg(48);

void BM_PaintAllIconsImGui(benchmark::State& state) {
    const float size = static_cast<float>(state.range(0));
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null keeps ImGui from reading or writing its settings file.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(16 * 48, 16 * 48);
    io.DeltaTime = 1.0f / 60.0f;
    // Lets one draw list pass 65,536 vertices with 16-bit indices, by starting new commands at a
    // vertex offset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Called for its side effect: it builds the font atlas, which NewFrame needs when no renderer
    // backend does so; the pixels go unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (auto _ : state) {
        ImGui::NewFrame();
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        orvik::ImGuiIconPainter painter(list);
        for (int id = 0; id < orvik::kIconCount; ++id) {
            orvik::paint_icon(static_cast<orvik::IconId>(id), painter, cell(id, size), kInk);
        }
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
        // Closes the frame so the next NewFrame may start, without Render assembling draw data
        // that nothing would show.
        ImGui::EndFrame();
    }
    ImGui::DestroyContext();
    state.SetItemsProcessed(state.iterations() * orvik::kIconCount);
}
BENCHMARK(BM_PaintAllIconsImGui)->Arg(16)->Arg(48);

}  // namespace

BENCHMARK_MAIN();

#else

#include <cstdio>

// Built without the GUI libraries: nothing to measure.
int main() {
    std::puts("icon_paint_bench: the icon set is part of the GUI build");
    return 0;
}

#endif
