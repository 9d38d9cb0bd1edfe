// The product listing of the index page, generated from a seed.
//
// A block as the service prints it (labels 15 characters, value from the
// 17th character, the first description line indented by one blank):
//   Product       : IBM PC RoundTable
//   Keyword       : IBMPC
//   Category      : Computing
//   Page #        : 615
//   GE Mail       : IBMPC$
//   Surcharge     : No
//   Star*Service  : No
//   Description:
//    The IBM PC RoundTable ...
//   --------------------------------------------------------------------
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sim/world.h"

namespace {

// Builds the text of the product listing, one block after another, up to the number asked for. The
// entries of the fixed table, each one of these records, come first; the rest are put together
// from the word tables by a seeded generator. Sets of used pages and keywords are shared by both
// steps, so no page or keyword comes twice. Descriptions pass through wrap before add_block lays
// out the labelled lines. Adding a word or one more draw changes what follows for the same seed.
struct fixed_product {
  const char* name;
  const char* keyword;
  const char* category;
  int page;
  const char* mail;
  bool basic;
  const char* description;
};

// The places the simulated service really has; the rest is generated.
const fixed_product fixed[] = {
    {"GEnie*Basic Services", "BASIC", "Services", 100, "", true,
     "The flat-rate area of the service: news, games, the encyclopedia and GE Mail."},
    {"GE Mail", "MAIL", "Communications", 200, "GE.MAIL", true,
     "Electronic mail to every member of the service, with XMODEM mail files."},
    {"GENIEus RoundTable", "GENIEUS", "Services", 150, "GENIEUS", false,
     "Help for new members: a bulletin board, a real-time conference and libraries."},
    {"IBM PC RoundTable", "IBMPC", "Computing", 615, "IBMPC$", false,
     "Everything for the IBM PC and compatibles: bulletin board, conferences and a "
     "large software library."},
    {"Set Options", "SETTINGS", "Services", 905, "", true,
     "Change your password and your terminal settings (prompt character, page length)."},
    {"Index of Services", "INDEX", "Services", 8150, "", true,
     "The list of every product of the service with its keyword and page number."},
};

// At most seven letters go into a keyword, so two entries that agree in their first seven letters
// would compete for the same keywords.
const char* adjectives[] = {"Amateur", "Antique", "Aviation", "Business", "Classic", "Desktop", "Family",  "Garden",
                            "Global",  "Home",    "Legal",    "Medical",  "Model",   "Music",   "Online",  "Pacific",
                            "Photo",   "Science", "Space",    "Sports",   "Travel",  "Western", "Writers", "Youth"};
// Only the first letter goes into the keyword. RoundTable and Review share R, so "Legal
// RoundTable" and "Legal Review" both start from LEGALR and the later one gets a number.
const char* nouns[] = {"RoundTable", "Forum",    "Exchange", "Library", "Newsletter", "Club",
                       "Digest",     "Workshop", "Bulletin", "Gallery", "Review",     "Network"};
const char* categories[] = {"Computing",    "Business",  "Entertainment", "Leisure", "News",
                            "Professional", "Reference", "Shopping",      "Travel",  "Games"};
// Each phrase is a whole sentence with its full stop, because the generator joins them with
// nothing but a blank.
const char* phrases[] = {"Members trade tips and news every day.",
                         "Files, conferences and a busy bulletin board.",
                         "Experts answer questions in the evening conferences.",
                         "A library of programs and articles is open to all.",
                         "Weekly guests talk about the latest developments.",
                         "Classified notices and a calendar of events.",
                         "Started in 1988 and still growing.",
                         "Join the discussion about products and services."};

void add_block(std::string& out, const std::string& name, const std::string& keyword, const std::string& category,
               int page, const std::string& mail, bool surcharge, bool basic,
               const std::vector<std::string>& description) {
  char line[128];
  auto field = [&](const char* label, const std::string& value) {
    // Fourteen characters of label, then a colon and a blank, put the value in the 17th column. A
    // value of up to 110 characters fits the buffer together with its newline; beyond that the
    // newline is cut off.
    std::snprintf(line, sizeof line, "%-14s: %s\n", label, value.c_str());
    out += line;
  };
  field("Product", name);
  field("Keyword", keyword);
  field("Category", category);
  field("Page #", std::to_string(page));
  field("GE Mail", mail);
  field("Surcharge", surcharge ? "Yes" : "No");
  field("Star*Service", basic ? "GEnie*Basic" : "No");
  out += "Description:\n";
  // Lines wrapped at 66 become 67 characters with the indent, one less than the closing rule of 68
  // dashes.
  for (const std::string& d : description) out += " " + d + "\n";
  out += std::string(68, '-') + "\n";
}

// Wraps a text into lines of at most width characters.
std::vector<std::string> wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string cur, word;
  auto flush_word = [&] {
    // An empty word comes from a run of blanks or a blank at either end, so such blanks vanish.
    if (word.empty()) return;
    // The 1 is the blank between the words. With width 10, "aaaa" and "bbbbb" make exactly 10 and
    // stay together, and a following "cc" would make 13 and starts a new line. A word longer than
    // the width gets a line of its own, uncut.
    if (!cur.empty() && cur.size() + 1 + word.size() > width) {
      lines.push_back(cur);
      cur.clear();
    }
    cur += (cur.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') flush_word();
    else word += c;
  }
  // The text need not end in a blank, so the last word is still waiting here, and after it the
  // last line.
  flush_word();
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace

// A count below the size of the fixed table gives just its first entries, and a count of zero or
// less gives an empty string.
std::string sim_generate_listing(unsigned seed, int count) {
  std::mt19937 rng(seed);
  // Gives a number from 0 to n - 1; n must not be zero. The numbers of mt19937 for a seed are laid
  // down by the C++ standard.
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::string out;
  std::set<int> pages;
  std::set<std::string> keywords;
  int made = 0;
  for (const fixed_product& p : fixed) {
    if (made >= count) break;
    add_block(out, p.name, p.keyword, p.category, p.page, p.mail, false, p.basic, wrap(p.description, 66));
    pages.insert(p.page);
    keywords.insert(p.keyword);
    ++made;
  }
  while (made < count) {
    std::string adjective = adjectives[pick(std::size(adjectives))];
    std::string noun = nouns[pick(std::size(nouns))];
    std::string name = adjective + " " + noun;
    // "Aviation Library" gives AVIATIOL, eight characters at most; "Home Library" gives HOMEL.
    std::string keyword = sim_upper(adjective).substr(0, 7) + std::string(1, noun[0]);
    // Numbers are tried until the keyword is free: AVIATIOL, AVIATIOL2, AVIATIOL3. The cut to
    // eight drops the previous digit there, while a shorter keyword keeps it: HOMEL, HOMEL2,
    // HOMEL23. The name is built afresh each time and gets just the last number.
    for (int n = 2; keywords.count(keyword); ++n) {
      keyword = keyword.substr(0, 8) + std::to_string(n);
      name = adjective + " " + noun + " " + std::to_string(n);
    }
    int page;
    // Draws from 300 to 9299 until a page is unused. That is 9000 numbers, so count has to stay
    // well below that for the loop to end quickly, or at all.
    do page = 300 + static_cast<int>(pick(9000));
    while (pages.count(page) || page == 8150);
    pages.insert(page);
    keywords.insert(keyword);
    // The cut leaves room for the dollar sign within 12 characters, the width at which GE Mail
    // prints an address.
    std::string mail = keyword.substr(0, 11) + "$";
    std::string text =
        std::string("The ") + name + ". " + phrases[pick(std::size(phrases))] + " " + phrases[pick(std::size(phrases))];
    // About one product in three gets a third phrase. The draws are independent, so a phrase can
    // repeat within a description.
    if (pick(3) == 0) text += std::string(" ") + phrases[pick(std::size(phrases))];
    add_block(out, name.substr(0, 36), keyword, categories[pick(std::size(categories))], page, mail, pick(5) == 0,
              pick(4) == 0, wrap(text, 66));
    ++made;
  }
  return out;
}
