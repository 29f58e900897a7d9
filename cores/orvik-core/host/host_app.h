#pragma once
// Drives a UI-layer window from the GUI shell: one Context per window, one
// pass of `draw` each time the shell runs a pass.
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
  Context& ctx() { return ctx_; }

 private:
  Context ctx_;
  std::function<void(Ui&)> draw_;
};

}  // namespace orvik
