#pragma once
// Drives a UI-layer window from the GUI shell: one Context per window, one
// pass of `draw` each time the shell runs a pass.
#include <imgui.h>

#include <functional>
#include <memory>

#include "orvik-core/host/ui.h"
#include "platform-core/window/shell.h"

namespace orvik {

class HostApp : public quillon::ShellApp {
 public:
  HostApp(const quillon::ShellContext& shell, std::function<void(Ui&)> draw)
      : ctx_(*shell.port), draw_(std::move(draw)) {}
  void update() override { ctx_.run_pass(draw_); }
  bool update_font_atlas() override { return ctx_.update_font_atlas(*ImGui::GetIO().Fonts); }
  Context& ctx() { return ctx_; }

 private:
  Context ctx_;
  std::function<void(Ui&)> draw_;
};

}  // namespace orvik
