#include "ui/sounds.h"

void sound_confirm() {
  tone(440, 80);
  tone(880, 80);
}

void sound_error() {
  tone(440, 80);
  tone(220, 80);
}

void sound_warning() { tone(100, 180); }

void sound_rise() {
  for (int f : {800, 1120, 1440, 1760, 2080}) tone(f, 10);
}

void sound_fall() {
  for (int f : {2400, 2080, 1760, 1440, 1120, 800}) tone(f, 10);
}

void sound_warble() {
  for (int f : {1200, 600, 1200, 600, 1200, 600}) tone(f, 80);
}

const named_sound sound_table[6] = {
    {2, "Confirm", sound_confirm}, {2, "Error", sound_error}, {2, "Warning", sound_warning},
    {2, "Rise", sound_rise},       {2, "Fall", sound_fall},   {2, "Warble", sound_warble},
};
