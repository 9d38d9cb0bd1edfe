// The six named sounds and the sound table of the Test Sound screen. Tones,
// the bell and the sound flag themselves live in platform/sound.h.
#pragma once
#include <cstdint>

#include "platform/sound.h"

void sound_confirm();  // a finished step
void sound_error();    // a failed or aborted step
void sound_warning();  // a refused key, or an action that needs a connection
void sound_rise();
void sound_fall();
void sound_warble();

struct named_sound {
  int16_t hot;  // hot-key position inside the Test Sound button text
  char name[41];
  void (*play)();
};
extern const named_sound sound_table[6];
