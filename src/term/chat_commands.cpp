#include "term/chat_commands.h"

#include "platform/screen.h"
#include "ui/dialog.h"
#include "ui/fields.h"

const chat_command chat_commands[chat_command_count] = {
    {1, "BLAnk      - add blank line"},
    {-1, "BYE        - logs you off GEnie"},
    {6, "CALl jj    + call on job jj"},
    {1, "CHAnnel cc + move to channel cc        C"},
    {-1, "ECHo       - turn on the echo mode"},
    {-1, "EXIt       - return to menu"},
    {1, "HANdle hh  + change handle to hh       C"},
    {-1, "JOB        - add job number to message R"},
    {1, "KNOck rr   + knock on door of room rr  R"},
    {1, "MONitor cc + monitor channel cc"},
    {-1, "NAMe nn    + add name nn to address    R"},
    {1, "NOSend jj  + disallow msgs from job jj C"},
    {1, "PRIvate jj + go private with JOB jj"},
    {1, "QUIt       - return to menu"},
    {-1, "RAIse-hand - get attention of leader   R"},
    {-1, "ROLl nDs   + roll n dice of s sides    R"},
    {-1, "ROOm rr    + move to room rr           R"},
    {3, "SCRamble k + scramble, w/ key kkkk"},
    {1, "SENd jj m  + send to job jj, msg m"},
    {3, "SHOw hh    + show job of handle hh"},
    {4, "SQUelch jj + squelch job jj - 4 max"},
    {3, "STAtus cc  + see users on channel cc"},
    {8, "STAtus *   * see users on all channels"},
    {1, "TIMe       - display time and day"},
    {1, "USErs      - see number of users"},
    {1, "WHO jj     + see handle of JOB jj"},
    {6, "XBLank     - exit the blank line mode"},
    {-1, "XECho      - turn off the echo mode"},
    {-1, "XJOb       - exit job mode             R"},
    {5, "XMOnitor   - exit the monitor mode"},
    {7, "XNOsend    - exit the nosend mode      C"},
    {5, "XPRivate   - exit private mode"},
    {1, "XSCramble  - exit scramble mode"},
    {6, "XSQuelch   - exit squelch"},
};

std::string chat_command_text(const chat_command& c) {
  std::string out = "/" + std::string(c.text, 3);
  switch (c.text[11]) {
    case '-': return out + "\r";
    case '*': return out + " *\r";
    default: return out + " ";
  }
}

int run_chat_commands(std::string& out) {
  out.clear();
  const int rows = screen().rows < 35 ? 22 : 34;
  window* w = open_framed_dialog("Chat/RTC Command", rows, 41, screen_colours[COLOURS_CHAT_COMMANDS], nullptr, nullptr);
  if (!w) return 0;
  for (int i = 0; i < chat_command_count; ++i) {
    const chat_command& c = chat_commands[i];
    if (c.hot >= 0) window_printf(w, "@p[%d,0]@fh%d[ %-40s]", i, nullptr, menu_item_field, c.hot, c.text);
    else window_printf(w, "@p[%d,0]@f[ %-40s]", i, nullptr, menu_item_field, c.text);
  }
  window_set_position(w, 1, 37);
  window_paint(w);
  int v = window_run(w);
  window_close(w);
  if (v < 1 || v > chat_command_count) return 0;
  out = chat_command_text(chat_commands[v - 1]);
  return v;
}
