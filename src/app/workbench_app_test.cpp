/*
 * Checks what app_new leaves behind, in the model, the committed UI state, the theme, the language
 * and the queued requests, for a start with no settings file, a malformed one, a readable one, a
 * capture path and a worker that fails. TestApp builds the application over fake services whose
 * log keeps the requests in the order they were submitted, so ids and generations are read from
 * there and no real worker runs.
 */
#include "app/workbench_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/reducer.h"
#include "app/testing/fake_services.h"
#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using testing::read_file;
using testing::TestApp;

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  // Keeps the pointer, not a copy, so the name must outlive this object; the tests pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  // A variable that was not set before is removed again, since an empty value is not the same as
  // none.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(StartUp, WithoutASettingsFile) {
  // Declared before the application, so it is set while app_new runs and restored only after the
  // application is gone.
  ScopedEnv language("LANGUAGE", "en");
  TestApp t;
  ASSERT_TRUE(t.app);
  EXPECT_EQ(t->model.settings, AppSettings{});
  EXPECT_FALSE(t->model.notice);
  EXPECT_EQ(orvik::get_active_language(t.harness.ctx()), orvik::Language::English);
  EXPECT_EQ(t.harness.ctx().theme(), orvik::ThemeChoice::Dark);
  EXPECT_TRUE(t->ui.show_start_screen);
  // app_new changes the UI state only when given a capture path, so here it still equals a default
  // one.
  EXPECT_EQ(t->ui, UiState{});
  EXPECT_FALSE(t->draft);
  EXPECT_FALSE(t.saved_settings());  // start-up writes nothing

  // The readiness request carries id 1; the next request of any kind 2.
  ASSERT_EQ(t.log->requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WorkerRequest::LinuxSetupStatus>(t.log->requests[0].job));
  EXPECT_EQ(t.log->requests[0].request_id, 1u);
  EXPECT_EQ(t.log->requests[0].generation, t->model.load_generation);
  EXPECT_EQ(t->next_request_id, 2u);
  reduce_action(*t, UiAction::RefreshSetupStatus{});
  EXPECT_EQ(t.log->requests.back().request_id, 2u);
}

TEST(StartUp, AMalformedSettingsFileIsReportedAndLeftAlone) {
  // The theme reads light, yet dark is expected below: a malformed file is refused whole and none
  // of its fields is applied.
  const std::string bytes = R"({"theme": "light", "recentSessions": [{"title": "a", "path": "/a"}]})";
  TestApp t(std::nullopt, {}, bytes);
  EXPECT_EQ(t->model.settings, AppSettings{});
  ASSERT_TRUE(t->model.notice);
  EXPECT_EQ(t->model.notice->severity, NoticeSeverity::Warning);
  EXPECT_EQ(t->model.notice->title, "Settings could not be loaded");
  EXPECT_EQ(t->model.notice->body.rfind("Settings file is malformed: ", 0), 0u) << t->model.notice->body;
  EXPECT_NE(t->model.notice->body.find(". Using defaults in memory; existing file was preserved."), std::string::npos);
  EXPECT_EQ(read_file(t.settings_paths.file), bytes);
  EXPECT_EQ(t.harness.ctx().theme(), orvik::ThemeChoice::Dark);
}

TEST(StartUp, SettingsGiveTheLanguageAndTheTheme) {
  ScopedEnv language("LANGUAGE", "de");
  TestApp t(std::nullopt, {}, R"({"language": "zh-CN", "theme": "light", "snaplen": 10})");
  EXPECT_FALSE(t->model.notice);
  EXPECT_EQ(t->model.settings.language, "zh-CN");
  // The file's 10 comes back as 64 with no notice: a snaplen this low is raised, not treated as
  // malformed.
  EXPECT_EQ(t->model.settings.snaplen, 64u);
  EXPECT_EQ(orvik::get_active_language(t.harness.ctx()), orvik::Language::SimplifiedChinese);
  EXPECT_EQ(t.harness.ctx().theme(), orvik::ThemeChoice::Light);

  // "system" with no desktop preference is dark.
  TestApp system(std::nullopt, {}, R"({"theme": "system"})");
  EXPECT_EQ(system.harness.ctx().theme(), orvik::ThemeChoice::Dark);
}

TEST(StartUp, WithACapturePath) {
  TestApp t(std::string("/tmp/start.pcapng"));
  const std::uint64_t initial = initial_session_state().load_generation;
  EXPECT_FALSE(t->ui.show_start_screen);
  EXPECT_EQ(t->model.load_generation, initial + 1);
  EXPECT_EQ(t->model.busy_text, "Loading USB capture\u2026");
  ASSERT_EQ(t.log->requests.size(), 2u);
  EXPECT_EQ(t.log->requests[0].request_id, 1u);
  // The readiness request is queued before open_capture raises the generation, so it still carries
  // the initial one.
  EXPECT_EQ(t.log->requests[0].generation, initial);
  const auto* open = std::get_if<WorkerRequest::OpenCapture>(&t.log->requests[1].job);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, "/tmp/start.pcapng");
  EXPECT_EQ(t.log->requests[1].request_id, 2u);
  EXPECT_EQ(t.log->requests[1].generation, initial + 1);
  // The first frame already has the start-up screen off.
  t.frame();
  EXPECT_FALSE(t->ui.show_start_screen);
}

TEST(StartUp, AWorkerThatCannotStartFailsTheStart) {
  orvik::testing::Harness harness;
  testing::ScratchDir dir;
  auto log = std::make_shared<testing::ServiceLog>();
  AppServices services = testing::fake_services(log, testing::scratch_settings_paths(dir));
  services.start_background = [](std::shared_ptr<RepaintSignal>) -> Result<std::unique_ptr<BackgroundWork>> {
    return make_error("Resource temporarily unavailable");
  };
  Result<std::unique_ptr<WorkbenchApp>> app = app_new(harness.ctx(), std::move(services), std::nullopt);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "Resource temporarily unavailable");
  // app_new returns the worker's error before it queues the readiness request.
  EXPECT_TRUE(log->requests.empty());
}

}  // namespace
}  // namespace quillon
