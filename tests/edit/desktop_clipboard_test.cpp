/*
 * Runs the desktop clipboard reader, and the paste built on it, against small shell scripts named
 * like the clipboard tools. Each test creates a fake_desktop, which replaces PATH and the display
 * variables, writes the scripts it wants and then calls the reader or the paste. The environment
 * is shared by the whole process, so the fake_desktop has to outlive the calls it is meant to
 * influence.
 */
#include "edit/desktop_clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "test_dir.h"

namespace {

// Puts fake clipboard tools first on PATH and sets the display variables;
// everything is put back afterwards.
struct fake_desktop {
  // Declared first, so it is destroyed last: PATH is already back when the directory object goes.
  scratch_dir dir;
  std::optional<std::string> old_path, old_wayland, old_display;

  // An unset variable becomes nullopt and an empty one stays an empty string, so that put can
  // restore either state exactly.
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  }
  fake_desktop(const char* wayland, const char* display)
      : old_path(get("PATH")), old_wayland(get("WAYLAND_DISPLAY")), old_display(get("DISPLAY")) {
    // The scratch directory is the whole PATH, so tools installed on the machine are not found.
    // This is also why the scripts call /bin/cat and /bin/sleep by full path.
    put("PATH", dir.path);
    put("WAYLAND_DISPLAY", wayland ? std::optional<std::string>(wayland) : std::nullopt);
    put("DISPLAY", display ? std::optional<std::string>(display) : std::nullopt);
  }
  ~fake_desktop() {
    put("PATH", old_path);
    put("WAYLAND_DISPLAY", old_wayland);
    put("DISPLAY", old_display);
  }
  // A tool that prints the file body.txt next to it and exits with code.
  void tool(const std::string& name, const std::string& output, int code = 0) {
    const std::string body = dir.path + "/" + name + ".txt";
    // The output goes through a file because carriage returns and high bytes would need quoting
    // inside the script. The temporary stream closes at the end of the statement, so the file is
    // complete before a tool runs.
    std::ofstream(body, std::ios::binary) << output;
    const std::string script = dir.path + "/" + name;
    std::ofstream(script) << "#!/bin/sh\n/bin/cat '" << body << "'\nexit " << code << "\n";
    chmod(script.c_str(), 0755);
  }
};

TEST(DesktopClipboard, CarriageReturnsAreRemoved) {
  fake_desktop d("wayland-0", nullptr);
  d.tool("wl-paste", "line one\r\nline two\r\n");
  text_engine e;
  e.insert("> ");
  EXPECT_EQ(paste_windows_clipboard(e), 1);
  EXPECT_EQ(e.text(), "> line one\nline two\n");
}

TEST(DesktopClipboard, Utf8BecomesCp437) {
  fake_desktop d("wayland-0", nullptr);
  d.tool("wl-paste", "caf\xC3\xA9 \xE2\x94\x80");
  std::string text;
  ASSERT_EQ(read_desktop_clipboard(text), 1);
  EXPECT_EQ(text, "caf\x82 \xC4");
}

TEST(DesktopClipboard, XFallsBackFromXclipToXsel) {
  fake_desktop d(nullptr, ":0");
  d.tool("xsel", "from xsel");
  std::string text;
  ASSERT_EQ(read_desktop_clipboard(text), 1);
  EXPECT_EQ(text, "from xsel");
  // With both tools present the answer changes to xclip's, which shows the order of preference.
  d.tool("xclip", "from xclip");
  ASSERT_EQ(read_desktop_clipboard(text), 1);
  EXPECT_EQ(text, "from xclip");
}

TEST(DesktopClipboard, RefusedCases) {
  std::string text;
  {
    fake_desktop d(nullptr, nullptr);  // no display: the tools are never asked
    d.tool("wl-paste", "text");
    d.tool("xclip", "text");
    EXPECT_EQ(read_desktop_clipboard(text), 0);
  }
  {
    fake_desktop d("wayland-0", nullptr);  // no tool to start
    EXPECT_EQ(read_desktop_clipboard(text), 0);
  }
  {
    fake_desktop d("wayland-0", nullptr);
    d.tool("wl-paste", "", 1);  // empty clipboard
    EXPECT_EQ(read_desktop_clipboard(text), 0);
    // Output that came with a failing exit code is refused, even though there is text.
    d.tool("wl-paste", "partial", 1);
    EXPECT_EQ(read_desktop_clipboard(text), 0);
  }
  {
    fake_desktop d("wayland-0", nullptr);
    d.tool("wl-paste", std::string(19998, 'x'));
    EXPECT_EQ(read_desktop_clipboard(text), 0);
    d.tool("wl-paste", std::string(19997, 'x'));
    EXPECT_EQ(read_desktop_clipboard(text), 1);
    EXPECT_EQ(text.size(), 19997u);
    // Far more than a pipe holds by default on Linux, so the tool is still writing when the limit
    // is passed.
    d.tool("wl-paste", std::string(200000, 'x'));
    EXPECT_EQ(read_desktop_clipboard(text), 0);
  }
}

TEST(DesktopClipboard, ToolThatDoesNotAnswerIsStopped) {
  fake_desktop d("wayland-0", nullptr);
  const std::string script = d.dir.path + "/wl-paste";
  // exec makes sleep take over the script's own process, so no separate child is left holding the
  // pipe open.
  std::ofstream(script) << "#!/bin/sh\nprintf half\nexec /bin/sleep 30\n";
  chmod(script.c_str(), 0755);
  std::string text;
  const int keep = desktop_clipboard_timeout_ms;
  desktop_clipboard_timeout_ms = 200;
  // EXPECT rather than ASSERT, so that a failure still reaches the line that restores the timeout.
  EXPECT_EQ(read_desktop_clipboard(text), 0);
  desktop_clipboard_timeout_ms = keep;
  EXPECT_EQ(text, "");
}

TEST(DesktopClipboard, PasteThatDoesNotFitChangesNothing) {
  fake_desktop d("wayland-0", nullptr);
  d.tool("wl-paste", "0123456789");
  text_engine e;
  // 3 characters and 10 pasted ones make 13, one over the limit; the paste is refused whole, not
  // cut to the 9 that would fit.
  e.set_limit(12);
  e.insert("abc");
  EXPECT_EQ(paste_windows_clipboard(e), 0);
  EXPECT_EQ(e.text(), "abc");
}

}  // namespace
