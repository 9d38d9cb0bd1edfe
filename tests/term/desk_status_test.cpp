// The online desk's status bar as the session fills it: each text in its
// own field's cells, and the cost field's colour telling the rate class.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "comm/serial_line.h"
#include "comm/serial_port.h"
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
    host_session().desk_title_line = open_desk_title_line();
    host_session().desk_status_bar = open_desk_status_bar();
  }
  void TearDown() override {
    window_close(host_session().desk_status_bar);
    window_close(host_session().desk_title_line);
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
      {"hello", RATE_CLASS_STANDARD, 630, 3725, "    5", " $01.05 ", "74", "1:02:05"},
      // ... inside it shows in the field colour, with the class markers.
      {"Page 200", RATE_CLASS_BASIC, 630, 59, "    8", "*$01.05*", "71", "0:00:59"},
      {"", RATE_CLASS_STANDARD, 0, 35999, "    0", " $00.00 ", "74", "9:59:59"},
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

// Each field the session writes by its name lands in its own cells, and
// no other field's.
TEST_F(desk_status, EveryNamedFieldHasItsOwnCells) {
  struct {
    int field;
    int col, width;
  } fields[] = {
      {STATUS_CAPTURE_MARKER, 22, 3},
      {STATUS_CAPTURE_COUNT, 26, 6},
      {STATUS_TYPE_AHEAD_TEXT, 34, 5},
      {STATUS_TYPE_AHEAD_LENGTH, 40, 2},
      {STATUS_CONNECTION, 45, 7},
      {STATUS_SESSION_LENGTH, 55, 5},
      {STATUS_COST, 62, 8},
      {STATUS_CONNECT_TIME, 72, 7},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    const std::string mark(static_cast<size_t>(f.width), static_cast<char>('a' + f.field));
    set_status_field(f.field, mark.c_str());
    ui_show_changes();
    EXPECT_EQ(screen_text(status_row, f.col, f.width), mark);
  }
  // Written one after the other, each is still there.
  for (const auto& f : fields)
    EXPECT_EQ(screen_text(status_row, f.col, f.width),
              std::string(static_cast<size_t>(f.width), static_cast<char>('a' + f.field)))
        << f.field;
}

// The routines that keep the status lines up to date, each seen in the
// cells of the fields it writes.
TEST_F(desk_status, TheSessionsWritersFillTheirFields) {
  struct {
    const char* what;
    void (*write)();
    int row, col;
    const char* shown;
  } cases[] = {
      {"capture marker",
       [] {
         std::strcpy(host_session().capture_marker, "CAP");
         host_session().capture_count = 1234567;
         show_capture_status();
       },
       status_row, 22, "CAP"},
      {"capture count", show_capture_status, status_row, 26, " 1205K"},
      {"type-ahead text",
       [] {
         host_session().type_ahead_state = TYPE_AHEAD_ARMED;
         host_session().type_ahead_length = 7;
         refresh_type_ahead_indicator();
       },
       status_row, 34, "AHEAD"},
      {"type-ahead length", refresh_type_ahead_indicator, status_row, 40, " 7"},
      {"connection", show_connection_status, status_row, 45, "CONNECT"},
      {"date", [] { update_status("Friday, January 1, 2027", nullptr, 0, 0); }, 0, 1, "Friday, January 1, 2027"},
      {"clock", [] { update_status(nullptr, "10:04 pm", 0, 0); }, 0, 71, "10:04 pm"},
  };
  for (const auto& c : cases) {
    c.write();
    ui_show_changes();
    EXPECT_EQ(screen_text(c.row, c.col, static_cast<int>(std::strlen(c.shown))), c.shown) << c.what;
  }
}

// The connection field: "CONNECT" in the text colour of the line, " LOCAL "
// in the field colour, as the call comes and goes.
TEST_F(desk_status, TheConnectionFieldTellsTheCallByItsColour) {
  struct {
    int connected;
    const char* text;
    const char* attr;
  } cases[] = {{1, "CONNECT", "74"}, {0, " LOCAL ", "71"}, {1, "CONNECT", "74"}};
  for (const auto& c : cases) {
    connected_flag = c.connected;
    show_connection_status();
    ui_show_changes();
    EXPECT_EQ(screen_text(status_row, 45, 7), c.text);
    EXPECT_EQ(screen_attrs(status_row, 45, 7), attrs_repeated(c.attr, 7)) << c.text;
  }
}

// Host text after a released line arms the type-ahead again, and the
// status bar says so at once; a control byte is no host text.
TEST_F(desk_status, HostTextArmsTheTypeAheadAgain) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const uint16_t saved_port = PORT;
  PORT = BOARD_PORT;
  ASSERT_EQ(port_open_line(BOARD_PORT, line_from_fds(sv[0], sv[0], true), 1050, 1050), 1);
  struct {
    const char* what;
    int16_t from;
    std::string host_bytes;
    int16_t to;
    const char* shown;
  } cases[] = {
      {"text after a released line", TYPE_AHEAD_RELEASED, "Hello", TYPE_AHEAD_ARMED, "AHEAD"},
      {"a byte with its high bit set", TYPE_AHEAD_RELEASED, "\xC1", TYPE_AHEAD_ARMED, "AHEAD"},
      {"a bell", TYPE_AHEAD_RELEASED, "\x07", TYPE_AHEAD_RELEASED, "ahead"},
      {"text while off", TYPE_AHEAD_OFF, "Hello", TYPE_AHEAD_OFF, "     "},
      {"text while armed", TYPE_AHEAD_ARMED, "Hello", TYPE_AHEAD_ARMED, "AHEAD"},
  };
  for (const auto& c : cases) {
    host_session().type_ahead_state = c.from;
    refresh_type_ahead_indicator();
    ASSERT_EQ(write(sv[1], c.host_bytes.data(), c.host_bytes.size()), static_cast<ssize_t>(c.host_bytes.size()));
    for (int i = 0; i < 200 && port_status(BOARD_PORT, PORT_STATUS_RX_EMPTY) == 1; ++i) usleep(5000);
    while (port_status(BOARD_PORT, PORT_STATUS_RX_EMPTY) != 1) session_poll(0);
    ui_show_changes();
    EXPECT_EQ(host_session().type_ahead_state, c.to) << c.what;
    EXPECT_EQ(screen_text(status_row, 34, 5), c.shown) << c.what;
  }
  port_close(BOARD_PORT);
  PORT = saved_port;
  close(sv[1]);
}

}  // namespace
