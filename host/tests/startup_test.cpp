/*
 * Tests `run`. It assembles the application context on a worker thread, builds the shell with that
 * context and runs its loop, returning the loop's code. It returns 101 with one error line when
 * assembly or build fails. `FakeShell` counts `build` and `run` calls and returns a preset build
 * error and exit code, so each path can be driven from the dependencies alone. Further tests check
 * the worker's name and stack size, a thread that cannot start, and the shipped context with its
 * window icon.
 */
#include "startup/startup.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <stdexcept>

#include "startup/worker.h"

namespace orvalen::startup {
namespace {

// The test owns this, and every shell the factory makes writes into it. `seen` keeps the address
// of the context handed to `build`.
struct Calls {
  int built = 0;
  int ran = 0;
  const context::AppContext* seen = nullptr;
};

class FakeShell : public shell::Shell {
 public:
  FakeShell(Calls& calls, std::optional<std::string> build_error, int code)
      : calls_(calls), build_error_(std::move(build_error)), code_(code) {}
  // An empty optional means the build succeeded. A string is the failure text `run` must print.
  std::optional<std::string> build(const context::AppContext& ctx) override {
    ++calls_.built;
    calls_.seen = &ctx;
    return build_error_;
  }
  int run() override {
    ++calls_.ran;
    return code_;
  }

 private:
  Calls& calls_;
  std::optional<std::string> build_error_;
  int code_;
};

// The factory captures `calls` by reference, so the Calls object must outlive `run`. The build
// error and exit code are copied into each shell the factory makes.
Dependencies deps(Calls& calls, std::function<context::AppContext()> assemble,
                  std::optional<std::string> build_error = std::nullopt, int code = 0) {
  return {[&calls, build_error, code] { return std::make_unique<FakeShell>(calls, build_error, code); },
          std::move(assemble)};
}

// Counts newline characters. "One line" below therefore means exactly one '\n' in the error
// stream.
int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(Run, ClosedWindowExitsWithTheLoopsCode) {
  Calls calls;
  std::ostringstream err;
  EXPECT_EQ(run(deps(calls, &context::assemble), err), 0);
  EXPECT_EQ(calls.built, 1);
  EXPECT_EQ(calls.ran, 1);
  EXPECT_EQ(err.str(), "");
}

// The bad version text must appear in the single error line, and `build` must never be reached
// once assembly throws.
TEST(Run, ContextFailureIsOneLineAnd101) {
  Calls calls;
  std::ostringstream err;
  // The version text is parsed while the context is assembled.
  auto failing = []() -> context::AppContext {
    config::build_config("not-a-version");
    return context::assemble();
  };
  EXPECT_EQ(run(deps(calls, failing), err), 101);
  EXPECT_EQ(calls.built, 0) << "nothing is built without a context";
  EXPECT_EQ(lines(err.str()), 1);
  EXPECT_NE(err.str().find("application context failed during creation"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("not-a-version"), std::string::npos) << err.str();
}

TEST(Run, BuildFailureIsOneLineAnd101) {
  Calls calls;
  std::ostringstream err;
  // "no display" is returned by `build`, so the shell's loop must not run. The whole message is
  // checked: prefix, the build's text, one newline.
  EXPECT_EQ(run(deps(calls, &context::assemble, "no display"), err), 101);
  EXPECT_EQ(calls.ran, 0);
  EXPECT_EQ(err.str(), "orvalen: error while running the application: no display\n");
}

// `run` is called without a stream here. The pattern is matched against the child's standard
// error, anchored at both ends. The threadsafe style re-runs the test binary in the child, which
// matters because `run` starts a worker thread.
TEST(RunDeathTest, ContextFailureEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Calls calls;
  auto failing = []() -> context::AppContext { throw std::runtime_error("injected failure"); };
  EXPECT_EXIT(run(deps(calls, failing)), ::testing::ExitedWithCode(101),
              "^orvalen: the application context failed during creation: injected failure\n$");
}

TEST(Worker, ContextIsAssembledOnANamedThreadWithAn8MiBStack) {
  Calls calls;
  std::size_t stack = 0;
  // Linux limits thread names to 16 bytes including the terminator. "app-context" fits in this
  // buffer.
  char name[16] = {};
  bool main_thread = true;
  const pthread_t caller = pthread_self();
  auto probe = [&]() {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    main_thread = pthread_equal(pthread_self(), caller);
    return context::assemble();
  };
  std::ostringstream err;
  ASSERT_EQ(run(deps(calls, probe), err), 0);
  // 8 × 1024 × 1024 = 8388608 bytes. The probe reads the stack size the worker actually got.
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(kContextStackSize, 8388608u);
  EXPECT_STREQ(name, "app-context");
  EXPECT_FALSE(main_thread);
}

TEST(Worker, ThreadThatCannotStartIsReported) {
  // A stack of 2^46 bytes cannot be allocated, so thread creation fails. The failure comes back as
  // the `SpawnFailure` alternative with a reason instead of running the function.
  auto result = run_on_worker<int>("too-big", std::size_t{1} << 46, [] { return 1; });
  ASSERT_TRUE(std::holds_alternative<SpawnFailure>(result));
  EXPECT_FALSE(std::get<SpawnFailure>(result).reason.empty());
}

TEST(Context, AssemblesTheShippedRecord) {
  context::AppContext ctx = context::assemble();
  EXPECT_EQ(ctx.config.identifier, "app.orvalen.dashboard");
  EXPECT_EQ(ctx.package.name, "Orvalen");
  // 4096 = 32 × 32 pixels × 4 bytes, which the icon test below relies on when it indexes rows of
  // 128 bytes.
  EXPECT_EQ(ctx.window_icon.size(), 4096u);
  EXPECT_EQ(ctx.authority.allowed().size(), 92u);
  EXPECT_TRUE(ctx.assets.get("/dashboard.html").has_value());
}

// The PNG's rows may be padded, so they are read by `stride`, while the icon is packed at 32
// pixels × 4 channels = 128 bytes per row. The width, height and alpha checks make these two
// layouts comparable byte for byte.
TEST(Context, WindowIconMatchesThePackagingIcon) {
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(ORVALEN_ICON_32, &error);
  ASSERT_NE(png, nullptr) << (error ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(png), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  const guchar* pixels = gdk_pixbuf_get_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png);
  auto icon = context::default_window_icon();
  int differing = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32 * 4; ++x) differing += pixels[y * stride + x] != icon[y * 128 + x];
  EXPECT_EQ(differing, 0);
  g_object_unref(png);
}

}  // namespace
}  // namespace orvalen::startup
