// Paints every kit icon through the ImGui painter into one PNG, for a look by
// eye. ImGui's draw lists are rasterised here in software (colour and texture
// interpolated across each triangle, as a GPU would), so no display is needed.
//
// Usage: icon_sheet OUTPUT.png
// Exits non-zero when an icon leaves its cell empty or the file cannot be written.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>
#include <png.h>

#include "orvik-core/icons/icon_id.h"
#include "orvik-core/icons/imgui_icon_painter.h"
#include "orvik-core/icons/paint_icon.h"
#include "platform-core/process/tool_usage.h"

namespace {

constexpr int kColumns = 16;
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 84;
// Rounds up so that a partly filled last row still gets its full height: 33 icons would give (33 +
// 15) / 16 = 3 rows.
constexpr int kRows = (orvik::kIconCount + kColumns - 1) / kColumns;
constexpr int kWidth = kColumns * kCellWidth;
constexpr int kHeight = kRows * kCellHeight;

// Both the starting colour of the sheet and the reference has_ink compares against, so the ink
// must stay well apart from it in red.
constexpr std::array<float, 3> kBackground{0.11f, 0.12f, 0.14f};
constexpr orvik::IconColor kInk{232, 234, 238, 255};

// A view of RGBA pixels, four bytes each, row by row. It does not own them: here they belong to
// ImGui's font atlas and last only as long as its context.
struct Texture {
    int width = 0;
    int height = 0;
    const unsigned char* rgba = nullptr;

    // Bilinear, clamped to the edge.
    std::array<float, 4> sample(float u, float v) const {
        // Texel centres lie at half positions, hence the shift: u = 0.5 on a width of 4 gives x =
        // 1.5, which weighs texels 1 and 2 equally.
        const float x = u * static_cast<float>(width) - 0.5f;
        const float y = v * static_cast<float>(height) - 0.5f;
        // A plain cast would turn -0.5 into 0 and make fx negative; floor gives -1 and keeps both
        // weights within 0..1.
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(x0);
        const float fy = y - static_cast<float>(y0);
        std::array<float, 4> out{};
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                // Clamping the neighbour rather than the coordinate gives the edge rule: at u = 0
                // the pair -1 and 0 both become texel 0.
                const int sx = std::clamp(x0 + i, 0, width - 1);
                const int sy = std::clamp(y0 + j, 0, height - 1);
                const float w = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy);
                const unsigned char* p = rgba + 4 * (static_cast<std::size_t>(sy) * width + sx);
                for (int c = 0; c < 4; ++c) out[c] += w * static_cast<float>(p[c]) / 255.0f;
            }
        }
        return out;
    }
};

// Opaque RGB floats, three per pixel, row by row. Keeping floats until write_png spares
// overlapping layers from being rounded to 8 bits at each blend.
struct Image {
    int width;
    int height;
    std::vector<float> rgb;

    Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {
        for (std::size_t i = 0; i < rgb.size(); i += 3) std::copy(kBackground.begin(), kBackground.end(), rgb.begin() + i);
    }

    // Source-over with straight alpha: red 0.91 at alpha 0.5 over 0.11 gives 0.51. The position is
    // not checked, so callers must stay inside the image, as raster_triangle does by limiting its
    // box.
    void blend(int x, int y, const std::array<float, 4>& src) {
        float* d = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
        for (int c = 0; c < 3; ++c) d[c] = src[c] * src[3] + d[c] * (1.0f - src[3]);
    }
};

// Twice the signed area of triangle a, b, p: zero when p is on the line through a and b, with the
// sign telling the side. For (0,0), (2,0), (0,2) it is 4.
float edge(const ImVec2& a, const ImVec2& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// A pixel centre exactly on an edge belongs to one of the two triangles that
// share the edge: the one that walks it downwards (or leftwards when flat).
bool owns_edge(const ImVec2& a, const ImVec2& b) { return b.y > a.y || (b.y == a.y && b.x < a.x); }

// Tests the pixel centres of the triangle's bounding box and blends those inside. The vertices
// come by value because two of them may be swapped here.
void raster_triangle(Image& img, const Texture& tex, const ImVec4& clip, ImDrawVert v0, ImDrawVert v1,
                     ImDrawVert v2) {
    float area = edge(v0.pos, v1.pos, v2.pos.x, v2.pos.y);
    // A flat triangle covers nothing, and its area is the divisor of the weights below.
    if (area == 0.0f) return;
    if (area < 0.0f) {
        // Gives every triangle the same winding. The inside test can then ask for positive
        // weights, and owns_edge relies on neighbours walking their shared edge in opposite
        // directions.
        std::swap(v1, v2);
        area = -area;
    }
    // The box is the overlap of triangle, image and clip rectangle; when they do not meet, the
    // loops run zero times. The clip's far sides are exclusive: clip.z = 80 makes 79 the last
    // column.
    const int x_lo = std::max({0, static_cast<int>(std::floor(std::min({v0.pos.x, v1.pos.x, v2.pos.x}))),
                               static_cast<int>(std::floor(clip.x))});
    const int y_lo = std::max({0, static_cast<int>(std::floor(std::min({v0.pos.y, v1.pos.y, v2.pos.y}))),
                               static_cast<int>(std::floor(clip.y))});
    const int x_hi = std::min({img.width - 1, static_cast<int>(std::ceil(std::max({v0.pos.x, v1.pos.x, v2.pos.x}))),
                               static_cast<int>(std::ceil(clip.z)) - 1});
    const int y_hi = std::min({img.height - 1, static_cast<int>(std::ceil(std::max({v0.pos.y, v1.pos.y, v2.pos.y}))),
                               static_cast<int>(std::ceil(clip.w)) - 1});
    const ImDrawVert* v[3] = {&v0, &v1, &v2};
    for (int y = y_lo; y <= y_hi; ++y) {
        for (int x = x_lo; x <= x_hi; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            // Weight k comes from the edge opposite vertex k. Inside the triangle the three are
            // positive and add up to area, so dividing by area gives shares that sum to 1.
            const float w[3] = {edge(v1.pos, v2.pos, px, py), edge(v2.pos, v0.pos, px, py),
                                edge(v0.pos, v1.pos, px, py)};
            const bool owns[3] = {owns_edge(v1.pos, v2.pos), owns_edge(v2.pos, v0.pos), owns_edge(v0.pos, v1.pos)};
            bool inside = true;
            // Without the tie rule, a centre on the diagonal of a quad would be blended twice or
            // not at all, which shows with translucent colours.
            for (int k = 0; k < 3 && inside; ++k) inside = w[k] > 0.0f || (w[k] == 0.0f && owns[k]);
            if (!inside) continue;
            std::array<float, 4> colour{};
            float u = 0.0f;
            float t = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float l = w[k] / area;
                const ImU32 c = v[k]->col;
                colour[0] += l * static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f;
                colour[1] += l * static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f;
                colour[2] += l * static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f;
                colour[3] += l * static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
                u += l * v[k]->uv.x;
                t += l * v[k]->uv.y;
            }
            // Solid shapes pass through here as well: ImGui points their coordinates at a white
            // texel, so the product leaves the vertex colour as it was.
            const std::array<float, 4> texel = tex.sample(u, t);
            for (int c = 0; c < 4; ++c) colour[c] = std::clamp(colour[c] * texel[c], 0.0f, 1.0f);
            img.blend(x, y, colour);
        }
    }
}

// Walks lists, commands and triangles in stored order, since blending needs later shapes to land
// on top of earlier ones.
void raster_draw_data(Image& img, const Texture& tex, const ImDrawData& data) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawIdx* idx = &list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
                // Indices count from the command's own vertex offset: index 10 with an offset of
                // 65000 means vertex 65010.
                const auto vert = [&](ImDrawIdx k) { return list.VtxBuffer[static_cast<int>(cmd.VtxOffset + k)]; };
                raster_triangle(img, tex, cmd.ClipRect, vert(idx[0]), vert(idx[1]), vert(idx[2]));
            }
        }
    }
}

bool write_png(const Image& img, const char* path) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in the calls below ends
    // in this branch. The null tests come first because png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(img.width) * 3);
    for (int y = 0; y < img.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // row.size() is width * 3, which is also the stride of the image.
            const float v = img.rgb[static_cast<std::size_t>(y) * row.size() + i];
            // Rounds to the nearest step: the background's 0.11 * 255 = 28.05 becomes 28.
            row[i] = static_cast<png_byte>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only now; the result therefore
    // counts as part of the write.
    return std::fclose(file) == 0;
}

// Layout of one cell: the icon at 48 points, its id and the same icon at 16.
orvik::IconRect large_rect(int id) {
    // The operators group from the left: id 17 is column 1, row 1, so its cell starts at (80, 84)
    // and the icon spans (96, 90) to (144, 138).
    const float x = static_cast<float>(id % kColumns * kCellWidth);
    const float y = static_cast<float>(id / kColumns * kCellHeight);
    return {{x + 16, y + 6}, {x + 64, y + 54}};
}

// Starts 6 below the large icon and 48 to the right of where main puts the label. The three must
// not overlap, or has_ink could take one for another.
orvik::IconRect small_rect(int id) {
    const float x = static_cast<float>(id % kColumns * kCellWidth);
    const float y = static_cast<float>(id / kColumns * kCellHeight);
    return {{x + 56, y + 60}, {x + 72, y + 76}};
}

// Red alone is enough: the ink's 232 / 255 = 0.91 is 0.80 above the background, so a pixel passes
// once a little over a quarter of it is covered. The corners are whole numbers, so the casts lose
// nothing.
bool has_ink(const Image& img, orvik::IconRect r) {
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y) {
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
            const float* p = &img.rgb[3 * (static_cast<std::size_t>(y) * img.width + x)];
            if (std::fabs(p[0] - kBackground[0]) > 0.2f) return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr quillon::ToolUsage kUsage{
        "OUTPUT.png",
        "Paints every kit icon through the ImGui painter into one PNG contact sheet; exits non-zero when an icon\n"
        "leaves its cell empty or the file cannot be written.\n"};
    quillon::answer_help(argc, argv, kUsage);
    const char* output = quillon::only_argument(argc, argv, kUsage, "OUTPUT.png");
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Stops ImGui from loading or saving its settings file.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(kWidth), static_cast<float>(kHeight));
    io.DeltaTime = 1.0f / 60.0f;
    // Lets one list outgrow 16-bit indices. This promises that the renderer adds VtxOffset, which
    // raster_draw_data does.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    Texture tex;
    unsigned char* pixels = nullptr;
    // Also builds the font atlas, which must exist before NewFrame. The pixels stay owned by the
    // atlas.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tex.width, &tex.height);
    tex.rgba = pixels;
    // raster_draw_data does not look at texture ids; it samples this one atlas for every command.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));

    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    orvik::ImGuiIconPainter painter(list);
    for (int id = 0; id < orvik::kIconCount; ++id) {
        const auto icon = static_cast<orvik::IconId>(id);
        orvik::paint_icon(icon, painter, large_rect(id), kInk);
        orvik::paint_icon(icon, painter, small_rect(id), kInk);
        const std::string label = std::to_string(id);
        const orvik::IconRect cell = large_rect(id);
        list.AddText(ImVec2(cell.min.x - 8, cell.max.y + 8), IM_COL32(150, 156, 166, 255), label.c_str());
    }
    ImGui::Render();

    Image img(kWidth, kHeight);
    raster_draw_data(img, tex, *ImGui::GetDrawData());
    // Must follow the rasterising, as this frees the draw data and the atlas behind tex.rgba. The
    // image has its own pixels and outlives it.
    ImGui::DestroyContext();

    int failures = 0;
    for (int id = 0; id < orvik::kIconCount; ++id) {
        // An icon counts once even when both sizes are empty.
        if (!has_ink(img, large_rect(id)) || !has_ink(img, small_rect(id))) {
            std::fprintf(stderr, "icon %d left its cell empty\n", id);
            ++failures;
        }
    }
    // Written even after failures, so that the sheet can still be looked at; the exit code reports
    // them afterwards.
    if (!write_png(img, output)) {
        std::fprintf(stderr, "cannot write %s\n", output);
        return 1;
    }
    std::printf("wrote %s (%dx%d, %d icons)\n", output, kWidth, kHeight, orvik::kIconCount);
    return failures == 0 ? 0 : 1;
}
