#pragma once
// A region of the window: a rectangle in one layer with a layout that places
// what is added to it, an identifier, an enabled flag, an opacity, a clip and
// a style, nested in a chain of enclosing regions that carry named tags.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orvik-core/host/context.h"

namespace orvik {

enum class Direction : uint8_t { LeftToRight, RightToLeft, TopDown, BottomUp };

struct Layout {
  Direction main_dir = Direction::TopDown;
  Align cross_align = Align::Min;  // placement across the main direction
  bool cross_justify = false;      // items take the full cross size

  static constexpr Layout top_down(Align cross = Align::Min) { return {Direction::TopDown, cross, false}; }
  static constexpr Layout bottom_up(Align cross = Align::Min) { return {Direction::BottomUp, cross, false}; }
  static constexpr Layout left_to_right(Align cross = Align::Center) { return {Direction::LeftToRight, cross, false}; }
  static constexpr Layout right_to_left(Align cross = Align::Center) { return {Direction::RightToLeft, cross, false}; }
  constexpr Layout with_cross_justify(bool j) const { return {main_dir, cross_align, j}; }
  constexpr bool is_horizontal() const {
    return main_dir == Direction::LeftToRight || main_dir == Direction::RightToLeft;
  }
  constexpr bool operator==(const Layout&) const = default;
};

enum class UiKind : uint8_t { Generic, Area, Popup, Menu, MenuBar, Frame, Tooltip, Modal, ScrollArea };

// Named tags of a region, each with an optional shared value of any type.
class Tags {
 public:
  void insert(const std::string& name, std::shared_ptr<const std::any> value = nullptr) { tags_[name] = std::move(value); }
  template <class T>
  void insert_value(const std::string& name, T value) {
    insert(name, std::make_shared<const std::any>(std::move(value)));
  }
  void remove(std::string_view name) {
    auto it = tags_.find(name);
    if (it != tags_.end()) tags_.erase(it);
  }
  bool contains(std::string_view name) const { return tags_.find(name) != tags_.end(); }
  // The tag's value; null when the tag is absent or has none.
  std::shared_ptr<const std::any> get(std::string_view name) const {
    auto it = tags_.find(name);
    return it == tags_.end() ? nullptr : it->second;
  }
  bool empty() const { return tags_.empty(); }

 private:
  std::map<std::string, std::shared_ptr<const std::any>, std::less<>> tags_;
};

struct UiStackInfo {
  UiKind kind = UiKind::Generic;
  Tags tags;
};

// How a child region is made.
struct UiBuilder {
  std::optional<Id> id;                 // the child's identifier outright
  std::optional<std::string> id_salt;   // else this region's id salted with it, else the next automatic id
  std::optional<Rect> max_rect;         // default: the space still available
  std::optional<Layout> layout;         // default: the parent's
  std::optional<Vec2> fixed_size;       // placed by the parent's layout, exactly this size
  std::optional<Vec2> max_size;         // limits the available space
  std::optional<Vec2> min_size;         // the child takes at least this much
  bool disabled = false;
  bool invisible = false;
  bool sizing_pass = false;
  float opacity = 1.0f;
  std::optional<Rect> clip_rect;        // intersected with the parent's clip
  std::optional<StylePtr> style;
  UiStackInfo info;
  Sense sense = Sense::hover();         // what the child's whole rectangle senses

  UiBuilder& with_id(Id v) { id = v; return *this; }
  UiBuilder& salt(std::string s) { id_salt = std::move(s); return *this; }
  UiBuilder& with_max_rect(const Rect& r) { max_rect = r; return *this; }
  UiBuilder& with_layout(const Layout& l) { layout = l; return *this; }
  UiBuilder& with_fixed_size(Vec2 s) { fixed_size = s; return *this; }
  UiBuilder& with_max_size(Vec2 s) { max_size = s; return *this; }
  UiBuilder& with_min_size(Vec2 s) { min_size = s; return *this; }
  UiBuilder& disable(bool d = true) { disabled = d; return *this; }
  UiBuilder& make_invisible() { invisible = true; return *this; }
  UiBuilder& with_opacity(float o) { opacity = o; return *this; }
  UiBuilder& with_clip_rect(const Rect& r) { clip_rect = r; return *this; }
  UiBuilder& with_style(StylePtr s) { style = std::move(s); return *this; }
  UiBuilder& with_kind(UiKind k) { info.kind = k; return *this; }
  UiBuilder& with_info(UiStackInfo i) { info = std::move(i); return *this; }
  UiBuilder& with_sense(Sense s) { sense = s; return *this; }
};

template <class R>
struct InnerResponse {
  R inner;
  Response response;
};
template <>
struct InnerResponse<void> {
  Response response;
};

class Ui {
 public:
  // A top-level region (the window's root or an area's content).
  Ui(Context& ctx, Id id, LayerId layer, Rect max_rect, Rect clip_rect, UiStackInfo info,
     Layout layout = Layout::top_down(), const Ui* parent = nullptr);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;
  Ui(Ui&&) = default;

  Context& ctx() const { return *ctx_; }
  Id id() const { return id_; }
  LayerId layer_id() const { return layer_; }
  const Ui* parent() const { return parent_; }
  const UiStackInfo& stack_info() const { return info_; }
  UiStackInfo& stack_info_mut() { return info_; }
  UiKind kind() const { return info_.kind; }

  // The value of the nearest tag `name` of type T, walking from this region
  // outwards; tags without a value or of another type are passed over.
  template <class T>
  std::shared_ptr<const T> find_tag(std::string_view name) const {
    for (const Ui* u = this; u != nullptr; u = u->parent_) {
      if (auto v = u->info_.tags.get(name)) {
        if (const T* t = std::any_cast<T>(v.get())) return std::shared_ptr<const T>(v, t);
      }
    }
    return nullptr;
  }
  // The nearest enclosing popup, menu or menu-bar region, else the outermost region.
  const Ui& menu_root() const;

  // --- identifiers ---
  // The identifier the next widget added here will get.
  Id next_auto_id() const { return id_.with("auto").with(static_cast<uint64_t>(auto_counter_)); }
  Id make_persistent_id(std::string_view salt) const { return id_.with(salt); }
  void skip_ahead_auto_ids(size_t n) { auto_counter_ += n; }

  // --- state ---
  bool is_enabled() const { return enabled_; }
  // Disables the region from here on (and dims what it paints).
  void disable();
  void set_enabled(bool enabled) {
    if (!enabled) disable();
  }
  bool is_visible() const { return painter_.is_visible(); }
  void set_invisible() { painter_.set_invisible(); }
  bool is_sizing_pass() const { return sizing_pass_; }
  // Lays this region out only to measure it: nothing shows, nothing reacts.
  void begin_sizing_pass() {
    sizing_pass_ = true;
    enabled_ = false;
    painter_.set_invisible();
  }
  float opacity() const { return painter_.opacity(); }
  void multiply_opacity(float f) { painter_.multiply_opacity(f); }

  // --- style ---
  const StylePtr& style() const { return style_; }
  void set_style(StylePtr style) { style_ = std::move(style); }
  // A private copy of the style for this region (copied on first change).
  Style& style_mut();
  const Spacing& spacing() const { return style_->spacing; }
  Spacing& spacing_mut() { return style_mut().spacing; }
  const Visuals& visuals() const { return style_->visuals; }

  // --- geometry ---
  const Layout& layout() const { return layout_; }
  Rect max_rect() const { return max_rect_; }
  Rect min_rect() const { return min_rect_; }
  Rect clip_rect() const { return painter_.clip_rect(); }
  // Replaces the clip (intersect it yourself for a narrower one).
  void set_clip_rect(const Rect& r) { painter_.set_clip_rect(r); }
  Vec2 cursor() const { return cursor_; }
  Rect available_rect() const;
  Vec2 available_size() const { return available_rect().size(); }
  float available_width() const { return available_size().x; }
  float available_height() const { return available_size().y; }
  void set_min_width(float w);
  void set_max_width(float w);
  void set_width(float w) {
    set_min_width(w);
    set_max_width(w);
  }
  void set_min_height(float h);
  void set_max_height(float h);
  void set_height(float h) {
    set_min_height(h);
    set_max_height(h);
  }
  // Grows the used area to include `r`.
  void expand_to_include_rect(const Rect& r);

  // --- painting ---
  Painter& painter() { return painter_; }
  const Painter& painter() const { return painter_; }
  // The region's painter clipped further to `r`.
  Painter painter_at(const Rect& r) const { return painter_.with_clip_rect(r); }
  bool is_rect_visible(const Rect& r) const { return is_visible() && clip_rect().intersects(r); }

  // --- allocation ---
  // Where an item of `size` would go next.
  Rect next_widget_rect(Vec2 size) const;
  // Takes exactly `size` at the next place of the layout and interacts with it.
  std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
  // Takes `rect` wherever it is and moves the layout past it.
  Response allocate_rect(const Rect& rect, Sense sense);
  Rect allocate_space(Vec2 size);
  void add_space(float amount);
  Response interact(const Rect& rect, Id id, Sense sense);

  // --- nested regions ---
  // A child region, not yet accounted for in this one (see finish_child).
  Ui new_child(const UiBuilder& builder);
  // Accounts for a finished child in this region's layout; returns the
  // response of the child's whole rectangle.
  Response finish_child(const Ui& child, const UiBuilder& builder);

  template <class F>
  auto scope(const UiBuilder& builder, F&& contents) {
    Ui child = new_child(builder);
    using R = std::invoke_result_t<F, Ui&>;
    if constexpr (std::is_void_v<R>) {
      contents(child);
      return InnerResponse<void>{finish_child(child, builder)};
    } else {
      R inner = contents(child);
      return InnerResponse<R>{std::move(inner), finish_child(child, builder)};
    }
  }
  template <class F>
  auto with_layout(const Layout& layout, F&& contents) {
    return scope(UiBuilder().with_layout(layout), std::forward<F>(contents));
  }
  // A row, items centred vertically on a line of the interactive height.
  template <class F>
  auto horizontal(F&& contents) {
    return row(Layout::left_to_right(Align::Center), std::forward<F>(contents));
  }
  // A row filled from the right edge.
  template <class F>
  auto horizontal_right_to_left(F&& contents) {
    return row(Layout::right_to_left(Align::Center), std::forward<F>(contents));
  }
  template <class F>
  auto vertical(F&& contents) {
    return scope(UiBuilder().with_layout(Layout::top_down(Align::Min)), std::forward<F>(contents));
  }
  template <class F>
  auto vertical_centered(F&& contents) {
    return scope(UiBuilder().with_layout(Layout::top_down(Align::Center)), std::forward<F>(contents));
  }

  // --- a few plain widgets ---
  Response label(std::string_view text);
  Response label_colored(std::string_view text, Color32 color, std::optional<FontId> font = std::nullopt);
  void separator();
  // The toolkit's plain text button in the style's widget looks.
  Response button(std::string_view text, bool selected = false);

  // --- Dear ImGui widgets ---
  // Runs raw ImGui widget code (a text editor) at the next place of `size`.
  // It draws in this region's layer between the shapes painted before and
  // after it, sees the pointer only when this layer is the one under it, and
  // takes part in the kit's keyboard focus as `id` (Tab order, focus
  // requests, Enter/Space removed by the kit stay removed for it).
  Response add_imgui(Id id, Vec2 size, const std::function<void()>& widget);

 private:
  template <class F>
  auto row(const Layout& layout, F&& contents) {
    const Vec2 size(available_width(), spacing().interact_size.y);
    UiBuilder b;
    b.layout = layout;
    b.max_rect = next_widget_rect(size);
    return scope(b, std::forward<F>(contents));
  }
  void advance_after(const Rect& item);
  float cross_pos(float lo, float hi, float size, Align align) const;

  Context* ctx_;
  Id id_;
  LayerId layer_;
  const Ui* parent_;
  UiStackInfo info_;
  Layout layout_;
  Rect max_rect_;
  Rect min_rect_;
  Vec2 cursor_;
  Painter painter_;
  StylePtr style_;
  std::shared_ptr<Style> own_style_;
  bool enabled_ = true;
  bool sizing_pass_ = false;
  size_t auto_counter_ = 0;
};

}  // namespace orvik
