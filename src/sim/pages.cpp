// The service's pages: menus, their items, help texts and page moves.
#include <cstdio>
#include <cstring>

#include "sim/call.h"

namespace {

enum item_kind {
  GO,
  TEXT,
  MAIL_INDEX,
  MAIL_READ_NEW,
  MAIL_READ_ITEM,
  MAIL_DELETE,
  MAIL_READ_ALL,
  MAIL_SEND,
  XMAIL_UPLOAD,
  XMAIL_DOWNLOAD,
  BOARD,
  CHAT,
  LIB_DIR,
  LIB_DOWNLOAD,
  LIB_UPLOAD,
  LISTING,
  SEARCH,
  SETTINGS,
  PASSWORD,
  LOGOFF,
};

struct page_item {
  int number;
  const char* label;
  item_kind kind;
  int target;       // GO: the page
  const char* arg;  // TEXT: the text; BOARD, CHAT, LIB_*: the key
};

struct page {
  int number;
  const char* title;
  bool basic;  // part of GEnie*Basic Services (flat rate)
  std::vector<page_item> items;
  const char* help;
};

const char* news_text =
    "\nGEnie News\n\n"
    "The GEnie*Basic flat rate now covers GE Mail, the news, games and the\n"
    "encyclopedia.  RoundTables and conferences are billed by the hour.\n"
    "New this month: more files in the IBM PC RoundTable Software Library.\n";
const char* whats_new_text =
    "\nWhat's New on GEnie\n\n"
    "- Keywords: type a keyword such as IBMPC or MAIL at any prompt.\n"
    "- XMODEM mail files: send programs to any member through GE Mail.\n"
    "- The Index of Services at page 8150 lists every product.\n";
const char* moving_text =
    "\nMoving around GEnie\n\n"
    "Type the number of a menu choice, or M and a page number (M615), or\n"
    "M, the page, a semicolon and a choice (M8004;2).  P goes back one page,\n"
    "TOP to the top page, HEL shows help, BYE logs off, and Hello lets\n"
    "another member sign on in the same call.\n";
const char* keywords_text =
    "\nKeywords\n\n"
    "BASIC    GEnie*Basic Services      MAIL     GE Mail\n"
    "GENIEUS  GENIEus RoundTable        IBMPC    IBM PC RoundTable\n"
    "SETTINGS Set Options               INDEX    Index of Services\n"
    "TOP      the top page\n";
const char* prompt_text =
    "\nYour prompt\n\n"
    "Every menu ends with your prompt character, normally a question mark.\n"
    "Set Options, choice 2 (M905;2), changes it and your page length.\n";
const char* mail_about_text =
    "\nAbout GE Mail\n\n"
    "GE Mail reaches every member by mail address.  Letters are uploaded\n"
    "at the Command prompt of M8004;9 with TBA, ended with *S; choice 2 of\n"
    "page 8004 reads every new letter.  Programs travel as XMODEM mail\n"
    "files: choice 11 of page 200 sends one, choice 12 receives one.\n";
const char* genieus_text =
    "\nAbout the GENIEus RoundTable\n\n"
    "The RoundTable for new members: ask anything on the bulletin board,\n"
    "meet the staff in the Real-Time Conference, and find helper programs\n"
    "in the Software Libraries.\n";
const char* ibmpc_text =
    "\nAbout the IBM PC RoundTable\n\n"
    "Hardware and software for the IBM PC and compatibles.  The libraries\n"
    "hold programs, documentation and front ends for GEnie.\n";
const char* board_text =
    "\nAbout the bulletin board\n\n"
    "At the bulletin board prompt: R reads every message, R and a number\n"
    "reads one, *U posts a reply (end your text with a BREAK, then *S),\n"
    "Q leaves the board.\n";
const char* index_text =
    "\nAbout the Index of Services\n\n"
    "Choice 3 sends the whole listing in blocks: product, keyword,\n"
    "category, page, mail address, surcharge, GEnie*Basic and a description.\n"
    "Choice 2 searches it for a word.\n";

const std::vector<page> pages = {
    {1,
     "TOP",
     false,
     {{1, "GEnie*Basic Services", GO, 100, nullptr},
      {2, "GE Mail", GO, 200, nullptr},
      {3, "Computing RoundTables", GO, 600, nullptr},
      {4, "GENIEus RoundTable (new members)", GO, 150, nullptr},
      {5, "Set Options", GO, 905, nullptr},
      {6, "Index of Services", GO, 8150, nullptr},
      {7, "Using GEnie", GO, 110, nullptr},
      {8, "Logoff", LOGOFF, 0, nullptr}},
     "The top page of GEnie.  Choose a number, or type M and a page number."},
    {100,
     "GEnie*Basic Services",
     true,
     {{1, "GEnie News", TEXT, 0, news_text},
      {2, "GE Mail", GO, 200, nullptr},
      {3, "Using GEnie", GO, 110, nullptr},
      {4, "What's New on GEnie", TEXT, 0, whats_new_text},
      {5, "Index of Services", GO, 8150, nullptr}},
     "GEnie*Basic Services are billed at the flat rate."},
    {110,
     "Using GEnie",
     true,
     {{1, "Moving around GEnie", TEXT, 0, moving_text},
      {2, "Keywords", TEXT, 0, keywords_text},
      {3, "Your prompt and page length", TEXT, 0, prompt_text},
      {4, "What's New on GEnie", TEXT, 0, whats_new_text}},
     "How to find your way on GEnie."},
    {150,
     "GENIEus RoundTable",
     false,
     {{1, "GENIEus Bulletin Board", BOARD, 0, "150"},
      {2, "GENIEus Real-Time Conference", CHAT, 0, "150"},
      {3, "GENIEus Software Libraries", GO, 9150, nullptr},
      {4, "About the GENIEus RoundTable", TEXT, 0, genieus_text}},
     "The RoundTable for new members."},
    {200,
     "GE Mail",
     true,
     {{1, "GE Mail Menu", GO, 8004, nullptr},
      {2, "About GE Mail", TEXT, 0, mail_about_text},
      {11, "Send (Upload) XMODEM Mail File", XMAIL_UPLOAD, 0, nullptr},
      {12, "Receive (Download) XMODEM Mail File", XMAIL_DOWNLOAD, 0, nullptr}},
     "GE Mail: letters and XMODEM mail files."},
    {600,
     "Computing RoundTables",
     false,
     {{1, "IBM PC RoundTable", GO, 615, nullptr}, {2, "GENIEus RoundTable", GO, 150, nullptr}},
     "RoundTables about computers."},
    {615,
     "IBM PC RoundTable",
     false,
     {{1, "IBM PC Bulletin Board", BOARD, 0, "615"},
      {2, "IBM PC Real-Time Conference", CHAT, 0, "615"},
      {3, "IBM Software Libraries", GO, 9615, nullptr},
      {4, "About the IBM PC RoundTable", TEXT, 0, ibmpc_text}},
     "The IBM PC RoundTable."},
    {905,
     "Set Options",
     true,
     {{1, "Change your password", PASSWORD, 0, nullptr},
      {2, "Terminal settings (prompt character, page length)", SETTINGS, 0, nullptr}},
     "Your account settings."},
    {8001,
     "GENIEus Bulletin Board",
     false,
     {{1, "Read and post on the GENIEus Bulletin Board", BOARD, 0, "150"},
      {2, "About the bulletin board", TEXT, 0, board_text}},
     "The GENIEus RoundTable bulletin board."},
    {8004,
     "GE Mail Menu",
     true,
     {{1, "Index of new letters", MAIL_INDEX, 0, nullptr},
      {2, "Read all new letters", MAIL_READ_NEW, 0, nullptr},
      {3, "Read a letter by item number", MAIL_READ_ITEM, 0, nullptr},
      {4, "Delete a letter by item number", MAIL_DELETE, 0, nullptr},
      {5, "Read all letters again", MAIL_READ_ALL, 0, nullptr},
      {9, "Send a letter (upload with TBA)", MAIL_SEND, 0, nullptr}},
     "GE Mail.  *R at any prompt reads your new letters."},
    {8150,
     "Index of Services",
     true,
     {{1, "About the Index of Services", TEXT, 0, index_text},
      {2, "Search the index", SEARCH, 0, nullptr},
      {3, "The complete Index of Services", LISTING, 0, nullptr}},
     "The list of every product of GEnie."},
    {9150,
     "GENIEus Software Libraries",
     false,
     {{1, "Directory of files", LIB_DIR, 0, "150"},
      {2, "Download a file", LIB_DOWNLOAD, 0, "150"},
      {3, "Upload a file", LIB_UPLOAD, 0, "150"}},
     "Files of the GENIEus RoundTable.  Downloads by XMODEM, YMODEM or ZMODEM."},
    {9615,
     "IBM Software Libraries",
     false,
     {{1, "Directory of files", LIB_DIR, 0, "615"},
      {2, "Download a file", LIB_DOWNLOAD, 0, "615"},
      {3, "Upload a file", LIB_UPLOAD, 0, "615"}},
     "Files of the IBM PC RoundTable.  Downloads by XMODEM, YMODEM or ZMODEM."},
};

const page* find_page(int number) {
  for (const page& p : pages)
    if (p.number == number) return &p;
  return nullptr;
}

struct keyword {
  const char* word;
  int page;
};
const keyword keywords[] = {{"BASIC", 100},    {"MAIL", 200},   {"GENIEUS", 150}, {"IBMPC", 615},
                            {"SETTINGS", 905}, {"INDEX", 8150}, {"USING", 110},   {"COMPUTING", 600}};

// "GEnie" left, the title centred, the page number right: 78 columns.
std::string header_line(const page& p) {
  std::string line(78, ' ');
  line.replace(0, 5, "GEnie");
  std::string title = p.title;
  if (title.size() > 50) title.resize(50);
  line.replace((78 - title.size()) / 2, title.size(), title);
  std::string number = "Page " + std::to_string(p.number);
  line.replace(78 - number.size(), number.size(), number);
  return line;
}

}  // namespace

bool sim_page_exists(int number) { return find_page(number) != nullptr; }

int sim_keyword_page(const std::string& word) {
  std::string w = sim_upper(sim_trim(word));
  for (const keyword& k : keywords)
    if (w == k.word) return k.page;
  return 0;
}

void sim_move_to(sim_call& call, int number, bool show_menu) {
  const page* p = find_page(number);
  if (!p) return;
  if (call.page != number) {
    if (call.page != 0) call.history.push_back(call.page);
    if (call.history.size() > 50) call.history.erase(call.history.begin());
  }
  call.page = number;
  if (p->basic && !call.in_basic) sim_say(call, "\nEntering GEnie*Basic Services\n");
  if (!p->basic && call.in_basic) sim_say(call, "\nLeaving GEnie*Basic Services\n");
  call.in_basic = p->basic;
  if (show_menu) sim_show_page(call);
}

void sim_show_page(sim_call& call) {
  const page* p = find_page(call.page);
  if (!p) return;
  std::string t = "\n" + header_line(*p) + "\n";
  t += std::string(p->title) + "\n\n";
  char line[100];
  for (const page_item& it : p->items) {
    std::snprintf(line, sizeof line, "%2d. %s\n", it.number, it.label);
    t += line;
  }
  sim_say(call, t);
}

void sim_show_page_prompt(sim_call& call) {
  sim_say(call, "\n");
  sim_prompt(call, "Enter #, <P>revious, or <H>elp?");
}

void sim_show_help(sim_call& call) {
  const page* p = find_page(call.page);
  std::string t = "\n";
  if (p) t += std::string(p->help) + "\n\n";
  t += "Commands at any prompt:\n"
       "  #          a choice of this page\n"
       "  M<page>    move to a page, M<page>;<choice> straight to a choice\n"
       "  P          the previous page\n"
       "  TOP        the top page\n"
       "  *R         read your new letters\n"
       "  HEL        this help\n"
       "  Hello      another member signs on in the same call\n"
       "  BYE        log off\n";
  sim_say_long(call, t);
}

int sim_run_item(sim_call& call, int number) {
  const page* p = find_page(call.page);
  const page_item* it = nullptr;
  if (p)
    for (const page_item& i : p->items)
      if (i.number == number) it = &i;
  if (!it) {
    sim_say(call, "\nThere is no choice " + std::to_string(number) + " on this page.\n");
    return FLOW_OK;
  }
  std::string key = it->arg ? it->arg : "";
  switch (it->kind) {
    case GO: sim_move_to(call, it->target, true); return FLOW_OK;
    case TEXT: sim_say_long(call, it->arg); return FLOW_OK;
    case MAIL_INDEX: return sim_mail_index(call);
    case MAIL_READ_NEW: return sim_mail_read_new(call);
    case MAIL_READ_ITEM: return sim_mail_read_item(call);
    case MAIL_DELETE: return sim_mail_delete_item(call);
    case MAIL_READ_ALL: return sim_mail_read_all(call);
    case MAIL_SEND: return sim_mail_command(call);
    case XMAIL_UPLOAD: return sim_mail_file_upload(call);
    case XMAIL_DOWNLOAD: return sim_mail_file_download(call);
    case BOARD: return sim_board(call, key, it->label);
    case CHAT: return sim_chat(call, key, it->label);
    case LIB_DIR: return sim_library_directory(call, key);
    case LIB_DOWNLOAD: return sim_library_download(call, key);
    case LIB_UPLOAD: return sim_library_upload(call, key);
    case LISTING: return sim_index_listing(call);
    case SEARCH: return sim_index_search(call);
    case SETTINGS: return sim_terminal_settings(call);
    case PASSWORD: return sim_change_password(call);
    case LOGOFF: return FLOW_BYE;
  }
  return FLOW_OK;
}
