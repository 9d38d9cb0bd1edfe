// The online desk's status bar as the session fills it: each text in its
// own field's cells, and the cost field's colour telling the rate class.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "fake_clock.h"
#include "host_text_session.h"
#include "platform/screen.h"
#include "session/host_session.h"
#include "term/online_desk.h"
#include "ui/window.h"

namespace {

// Columns of the bottom row on 80 x 25: the session text length, the cost,
// the connect time.
constexpr int status_row = 24, length_col = 55, cost_col = 62, time_col = 72;

std::string attrs_repeated(const char* attr, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(attr);
  return out;
}

struct desk_status : ::testing::Test {
  fake_clock clock;
  void SetUp() override {
    use_headless_screen();
    start_host_text_session();
    restart_billing();
    RATE = 600;
    RATESTAR = 0;
    desk_status_bar = open_desk_status_bar();
  }
  void TearDown() override {
    window_close(desk_status_bar);
    desk_status_bar = nullptr;
    end_host_text_session();
  }
};

TEST_F(desk_status, LengthCostAndConnectTimeInTheirOwnCells) {
  struct {
    const char* host_text;
    int rate_class;
    int32_t bucket0, total;
    const char* length;
    const char* cost;
    const char* cost_attr;  // every cell of the cost field
    const char* time;
  } cases[] = {
      // Outside GEnie*Basic the field keeps the line's own colour ...
      {"hello", 0, 630, 3725, "    5", " $01.05 ", "74", "1:02:05"},
      // ... inside it shows in the field colour, with the class markers.
      {"Page 200", 1, 630, 59, "    8", "*$01.05*", "71", "0:00:59"},
      {"", 0, 0, 35999, "    0", " $00.00 ", "74", "9:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_text);
    session_text_clear();
    for (const char* p = c.host_text; *p; ++p) session_text_add(static_cast<uint8_t>(*p));
    host_session().billing.rate_class = static_cast<int16_t>(c.rate_class);
    host_session().billing.bucket[0] = c.bucket0;
    update_status(nullptr, nullptr, c.total, 0);
    ui_show_changes();
    EXPECT_EQ(screen_text(status_row, length_col, 5), c.length);
    EXPECT_EQ(screen_text(status_row, cost_col, 8), c.cost);
    EXPECT_EQ(screen_attrs(status_row, cost_col, 8), attrs_repeated(c.cost_attr, 8));
    std::string time = c.time;
    EXPECT_EQ(screen_text(status_row, time_col, static_cast<int>(time.size())), time);
  }
}

}  // namespace
