// The PC speaker: tones of a given pitch and length, silent while the sound
// flag is 0.
//
// A tone is played as a square wave through ALSA (libasound, loaded when the
// first tone is played, so the program runs where there is none; PulseAudio
// and PipeWire are reached through ALSA's default device). Where no audio
// device can be opened, the first tone of each burst of tones rings the
// terminal bell, so each named sound ("Confirm", "Rise", ...) rings it once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Sound flag, 1 at start; 0 silences every tone and the bell.
void set_sound(int16_t flag);
int16_t sound_flag();

// Plays one tone and waits its duration.
void tone(int frequency_hz, int duration_ms);
// Queues a tone (frequency 0: a pause) for a player thread that plays the
// queue in turn, and returns at once: a board's music sounds while its
// screen goes on being drawn. While the test record is on, the tone is
// recorded at once instead. At most tone_queue_max tones wait; more are dropped.
void tone_later(int frequency_hz, int duration_ms);
inline constexpr int tone_queue_max = 4096;
// Drops the queued tones (the one sounding ends by itself).
void tones_later_stop();
// Tones queued or sounding.
int tones_later_pending();
// Writes character 7 to the terminal when the sound flag is set.
void ring_bell();
// 1 when tones reach an audio device, 0 when they ring the bell instead.
// Tries to open the device on its first call.
int sound_has_audio();
// Tones closer together than this make one burst (one bell).
inline constexpr int sound_burst_gap_ms = 30;

// Samples of a square wave (16-bit, one channel); phase carries the position
// within the wave from one call to the next.
void sound_square_wave(int16_t* out, size_t frames, int rate, int frequency_hz, double& phase);

// Every tone and bell that was played (not silenced), for tests. While the
// record is on, nothing reaches the speaker or the terminal.
struct played_tone {
  int frequency_hz;  // 0 for the bell
  int duration_ms;
};
void sound_record_on(bool on);
const std::vector<played_tone>& sound_record();
void sound_record_clear();
