// The Index of Services page: the listing and the search; Set Options.
#include <cstdio>

#include "sim/call.h"

namespace {

// Stores the caller's changed account; the call goes on with it once stored.
void save_account(sim_call& call, const sim_account& changed, const char* saved, const char* not_saved) {
  // The account in memory is replaced only after the store succeeds, so the running call never
  // works with settings that the next logon would not find.
  if (sim_add_account(call.dir, changed)) {
    call.user = changed;
    sim_say(call, saved);
  } else {
    sim_say(call, not_saved);
  }
}

}  // namespace

int sim_index_listing(sim_call& call) {
  sim_say(call,
          "\nGEnie Index of Services\n\n"
          "Every product of GEnie follows, with its keyword, page number and a\n"
          "short description.  The listing is long; ^S pauses it, ^Q resumes.\n");
  sim_say(call, "Press RETURN to start the listing, or BREAK to stop.?");
  std::string answer;
  int r = sim_read_line(call, answer);
  if (r == SIM_GONE) return FLOW_GONE;
  // Only a bare RETURN starts the listing. A break, or any text at all, calls it off.
  if (r == SIM_BREAK || !sim_trim(answer).empty()) {
    sim_say(call, "\nListing not sent.\n");
    return FLOW_OK;
  }
  sim_say(call, "\n");
  sim_say_long(call, sim_product_listing(call.dir, call.options.seed));
  // A break during the long output leaves this flag set. It is copied and cleared before the
  // closing words, so that it stops the listing and not what comes after it.
  bool cut = call.output_aborted;
  call.output_aborted = false;
  if (cut) sim_say(call, "\n<BREAK> Listing stopped.\n");
  else sim_say(call, "\nEnd of the Index of Services.\n");
  sim_say(call, "\n");
  // The page prompt after the listing names the page.
  sim_prompt(call, "Enter M and a page number, P 8150 for the index page, or <H>elp?");
  // The prompt has already been sent above, and this result tells the caller so.
  return FLOW_PROMPTED;
}

int sim_index_search(sim_call& call) {
  sim_say(call, "\nSearch the index for:");
  std::string word;
  // Anything but SIM_LINE is either a break or a dropped call, and call.gone tells them apart. A
  // break just goes back without a search. The other questions here use the same test.
  if (sim_read_line(call, word, 40) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  // The word and each block are both put in upper case, so the search ignores case.
  word = sim_upper(sim_trim(word));
  if (word.empty()) return FLOW_OK;
  std::string listing = sim_product_listing(call.dir, call.options.seed);
  std::string found, block;
  size_t start = 0;
  int hits = 0;
  while (start < listing.size()) {
    size_t nl = listing.find('\n', start);
    std::string line = listing.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // A last line without a newline moves start to the end, which finishes the loop.
    start = nl == std::string::npos ? listing.size() : nl + 1;
    block += line + "\n";
    // The rule of hyphens closes a block, so lines are gathered until one appears and the block is
    // then judged as a whole. The word may stand anywhere in it, even in a label: PAGE matches
    // every block with a "Page #" line, and the first 20 of them are shown.
    if (line.rfind("--------------------", 0) == 0) {
      if (sim_upper(block).find(word) != std::string::npos && hits < 20) {
        found += block;
        ++hits;
      }
      // Cleared after a match and a miss alike, or the next block would be tested together with
      // this one.
      block.clear();
    }
  }
  sim_say_long(call, hits ? "\n" + found : "\nNothing in the index matches " + word + ".\n");
  return FLOW_OK;
}

int sim_terminal_settings(sim_call& call) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "\nTerminal settings\n\n"
                "  Prompt character   %c\n"
                "  Page length        %d%s\n\n",
                call.user.prompt, call.user.page_length, call.user.page_length ? "" : " (no pauses)");
  sim_say(call, buf);
  sim_say(call, "New prompt character (RETURN keeps it):");
  std::string answer;
  if (sim_read_line(call, answer, 10) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  // Both answers change a copy. A break at the second question therefore drops a new prompt
  // character too, since nothing is saved until both questions are answered.
  sim_account changed = call.user;
  std::string a = sim_trim(answer);
  // Accepts '!' to '~' except '|'. Where char is signed, bytes above 127 are negative and fail the
  // first comparison.
  if (a.size() == 1 && a[0] > ' ' && a[0] < 127 && a[0] != '|') changed.prompt = a[0];
  else if (!a.empty()) sim_say(call, "\nThe prompt is one printable character; kept.\n");
  sim_say(call, "\nNew page length, 0 for no pauses (RETURN keeps it):");
  if (sim_read_line(call, answer, 10) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  a = sim_trim(answer);
  if (!a.empty()) {
    // The number counts only if the answer is all digits, so "-5" and "12x" are refused whatever
    // sim_number makes of them.
    long n = sim_number(a);
    if (a.find_first_not_of("0123456789") == std::string::npos && n >= 0 && n <= 99)
      changed.page_length = static_cast<int>(n);
    else sim_say(call, "\nThe page length is 0 to 99; kept.\n");
  }
  // Two bare RETURNs, or the old values typed again, write nothing to the store.
  if (changed.prompt != call.user.prompt || changed.page_length != call.user.page_length)
    save_account(call, changed, "\nSettings saved.\n", "\nThe settings could not be saved.\n");
  return FLOW_OK;
}

// Takes three answers in a fixed order and changes nothing before all of them have passed. A break
// or a dropped call at any question leaves the old password in force.
int sim_change_password(sim_call& call) {
  sim_say(call, "\nOld password:");
  std::string old_pw, new_pw, again;
  if (sim_read_line(call, old_pw, 40) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  // Compared without trimming or a change of case, so both count.
  if (old_pw != call.user.password) {
    sim_say(call, "\nThat is not your password.\n");
    return FLOW_OK;
  }
  sim_say(call, "\nNew password:");
  if (sim_read_line(call, new_pw, 40) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  sim_say(call, "\nNew password again:");
  if (sim_read_line(call, again, 40) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  // The logon line loses blanks at its ends, so a password cannot have them.
  if (new_pw.size() < 4 || new_pw != again || new_pw.find_first_of(",|") != std::string::npos ||
      new_pw != sim_trim(new_pw)) {
    sim_say(call,
            "\nPassword not changed: give the same 4 or more characters twice, without commas\n"
            "and without blanks at either end.\n");
    return FLOW_OK;
  }
  // The copy carries the other account fields along, and call.user keeps the old password if the
  // store fails.
  sim_account changed = call.user;
  changed.password = new_pw;
  save_account(call, changed, "\nPassword changed.\n", "\nThe password could not be changed.\n");
  return FLOW_OK;
}
