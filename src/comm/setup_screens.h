// The setup screens: Setup & Preferences (with the modem test, More and
// Advanced), User Setup and First Time. They edit the settings of
// SYS\ORUGENIE.CFG and of the current user's USER%X\GENIE.CFG in place and
// write the file when saved.
#pragma once
#include "platform/keys.h"

struct window;

// What a new member dials and signs up with on the service.
inline constexpr const char signup_phone[] = "555-4363";
inline constexpr const char signup_offer_code[] = "XJM11990";
inline constexpr const char signup_password[] = "GENIE";

// 1 saved, 0 not saved.
int setup_preferences();
// Asks the KeyCode first (through the prompt set_online_screens installed).
// 1 saved, 0 not saved or KeyCode refused.
int user_setup();
// The first start: an account or not, then User Setup or the sign-up
// settings, then Setup & Preferences. Returns 1.
int first_time();

// Parts of Setup & Preferences, callable on their own.
void modem_test();
int more_screen();
int advanced_screen();

// The key routine the four settings screens share: arrows and Tab move
// with wrap-around, Alt-O ends with 1, Alt-T/A/I/B with 2, Alt-M with 3.
int setup_key_routine(window& w, key_word key);

// Makes these screens the ones the launcher and going online open.
void install_setup_screens(int (*ask_key_code)());
