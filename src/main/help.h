// The help of the whole program: ORU.HLP loaded once at start, topics shown
// in the help window on F1 and from the Help pull-down.
#pragma once
#include <string>

#include "main/helpfile.h"

// Loads the help file (null or empty: "ORU.HLP") and makes the toolkit's F1
// ask it. A missing file: 0, silently. A damaged one: the message on the
// screen, a key awaited, 0. Returns 1 when loaded.
int load_help(const char* name);
// The message load_help shows for a failed load ("" for a missing file).
std::string help_load_message(const std::string& name, help_load_result result);
// Shows the topic of (chapter, paragraph), falling back to the chapter's
// paragraph 0; nothing when the chapter has no topic.
void help_request(int chapter, int paragraph);
// Releases the index and closes the file.
void unload_help();

// The notation a topic's text is shown through, with its cross references
// "@N[text]" made fields; topics[k] receives the topic of field k.
std::string help_topic_notation(const std::string& text, std::vector<int>& topics);
