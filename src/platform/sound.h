// The PC speaker: tones of a given pitch and length, silent while the sound
// flag is 0. On a desktop the tone is played through the audio stack when one
// can be loaded; otherwise each tone request rings the terminal bell once.
#pragma once
#include <cstdint>
#include <vector>

// Sound flag, 1 at start; 0 silences every tone and the bell.
void set_sound(int16_t flag);
int16_t sound_flag();

// Plays one tone and waits its duration.
void tone(int frequency_hz, int duration_ms);
// Writes character 7 to the terminal when the sound flag is set.
void ring_bell();

// Every tone and bell that was played (not silenced), for tests.
struct played_tone {
  int frequency_hz;  // 0 for the bell
  int duration_ms;
};
void sound_record_on(bool on);
const std::vector<played_tone>& sound_record();
void sound_record_clear();
