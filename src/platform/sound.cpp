#include "platform/sound.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ticks.h"

namespace {
int16_t flag = 1;
bool recording = false;
std::vector<played_tone> record;

// The few libasound entry points a tone needs, looked up at run time.
struct alsa_api {
  void* lib = nullptr;
  void* pcm = nullptr;
  int (*pcm_open)(void**, const char*, int, int) = nullptr;
  int (*pcm_set_params)(void*, int, int, unsigned, unsigned, int, unsigned) = nullptr;
  int (*pcm_nonblock)(void*, int) = nullptr;
  long (*pcm_writei)(void*, const void*, unsigned long) = nullptr;
  int (*pcm_recover)(void*, int, int) = nullptr;
  int (*pcm_close)(void*) = nullptr;
  int (*pcm_drain)(void*) = nullptr;
  int (*set_error_handler)(void (*)(const char*, int, const char*, int, const char*, ...)) = nullptr;
};
alsa_api alsa;
enum { untried, audio, bell } output = untried;

const int rate = 22050;
// libasound's constants: playback stream, non-blocking open, S16_LE, interleaved.
const int stream_playback = 0, open_nonblock = 1, format_s16_le = 2, access_rw_interleaved = 3;

// libasound reports failures on stderr, which is the screen: keep it quiet.
void quiet(const char*, int, const char*, int, const char*, ...) {}

template <class F>
bool find(F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(alsa.lib, name));
  return fn != nullptr;
}

// tone() runs on the caller's thread and on the player's: one at a time.
std::mutex tone_lock;

// The last tone is still in the device's queue when the program ends.
void close_audio() {
  std::lock_guard<std::mutex> hold(tone_lock);
  if (!alsa.pcm) return;
  alsa.pcm_drain(alsa.pcm);
  alsa.pcm_close(alsa.pcm);
  alsa.pcm = nullptr;
}

bool open_audio() {
  alsa.lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa.lib) return false;
  if (!find(alsa.pcm_open, "snd_pcm_open") || !find(alsa.pcm_set_params, "snd_pcm_set_params") ||
      !find(alsa.pcm_nonblock, "snd_pcm_nonblock") || !find(alsa.pcm_writei, "snd_pcm_writei") ||
      !find(alsa.pcm_recover, "snd_pcm_recover") || !find(alsa.pcm_close, "snd_pcm_close") ||
      !find(alsa.pcm_drain, "snd_pcm_drain"))
    return false;
  if (find(alsa.set_error_handler, "snd_lib_error_set_handler")) alsa.set_error_handler(quiet);
  // Opened without waiting, so a busy device means "no audio" rather than a hang.
  if (alsa.pcm_open(&alsa.pcm, "default", stream_playback, open_nonblock) < 0) {
    alsa.pcm = nullptr;
    return false;
  }
  if (alsa.pcm_nonblock(alsa.pcm, 0) < 0 ||
      alsa.pcm_set_params(alsa.pcm, format_s16_le, access_rw_interleaved, 1, rate, 1, 50000) < 0) {
    alsa.pcm_close(alsa.pcm);
    alsa.pcm = nullptr;
    return false;
  }
  atexit(close_audio);
  return true;
}

// Queues the tone's samples; false when the device failed for good.
bool play(int frequency_hz, int duration_ms) {
  if (!alsa.pcm) return false;  // closed at exit while the player went on
  std::vector<int16_t> samples(static_cast<size_t>(rate) * duration_ms / 1000);
  double phase = 0;
  sound_square_wave(samples.data(), samples.size(), rate, frequency_hz, phase);
  size_t done = 0;
  while (done < samples.size()) {
    long n = alsa.pcm_writei(alsa.pcm, samples.data() + done, samples.size() - done);
    if (n < 0) {
      if (alsa.pcm_recover(alsa.pcm, static_cast<int>(n), 1) < 0) return false;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t last_tone_end = 0;
bool any_tone = false;

// The player of tone_later: a thread started with the first queued tone,
// stopped when the program ends.
struct tone_player {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<played_tone> queue;
  bool sounding = false;
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      played_tone t = queue.front();
      queue.pop_front();
      sounding = true;
      if (t.frequency_hz > 0) {
        hold.unlock();
        tone(t.frequency_hz, t.duration_ms);
        hold.lock();
      } else {
        // A pause ends early when the program does.
        wake.wait_for(hold, std::chrono::milliseconds(t.duration_ms), [&] { return stopping; });
      }
      sounding = false;
    }
  }
  ~tone_player() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      queue.clear();
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

tone_player& player() {
  static tone_player p;
  return p;
}
}  // namespace

void set_sound(int16_t f) { flag = f; }
int16_t sound_flag() { return flag; }

int sound_has_audio() {
  if (output == untried) output = open_audio() ? audio : bell;
  return output == audio;
}

void sound_square_wave(int16_t* out, size_t frames, int sample_rate, int frequency_hz, double& phase) {
  const double step = frequency_hz > 0 ? static_cast<double>(frequency_hz) / sample_rate : 0;
  for (size_t i = 0; i < frames; ++i) {
    out[i] = frequency_hz > 0 ? (phase < 0.5 ? 6000 : -6000) : 0;
    phase += step;
    if (phase >= 1.0) phase -= std::floor(phase);
  }
}

void tone(int frequency_hz, int duration_ms) {
  if (!flag) return;
  if (duration_ms < 0) duration_ms = 0;
  std::lock_guard<std::mutex> hold(tone_lock);
  if (recording) {
    record.push_back({frequency_hz, duration_ms});
    ms_delay(duration_ms);
    return;
  }
  uint64_t start = clock_ms();
  if (sound_has_audio() && frequency_hz > 0) {
    if (!play(frequency_hz, duration_ms)) output = bell;
  } else if (!any_tone || start - last_tone_end > static_cast<uint64_t>(sound_burst_gap_ms)) {
    ring_bell();
  }
  // The device holds a short queue; wait whatever of the duration is left.
  uint64_t spent = clock_ms() - start;
  if (spent < static_cast<uint64_t>(duration_ms)) ms_delay(duration_ms - spent);
  last_tone_end = clock_ms();
  any_tone = true;
}

void tone_later(int frequency_hz, int duration_ms) {
  if (!flag || duration_ms <= 0) return;
  if (recording) {
    std::lock_guard<std::mutex> hold(tone_lock);
    record.push_back({frequency_hz, duration_ms});
    return;
  }
  tone_player& p = player();
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.queue.size() >= static_cast<size_t>(tone_queue_max)) return;
    p.queue.push_back({frequency_hz, duration_ms});
    if (!p.thread.joinable()) p.thread = std::thread([&p] { p.run(); });
  }
  p.wake.notify_one();
}

void tones_later_stop() {
  tone_player& p = player();
  std::lock_guard<std::mutex> hold(p.lock);
  p.queue.clear();
}

int tones_later_pending() {
  tone_player& p = player();
  std::lock_guard<std::mutex> hold(p.lock);
  return static_cast<int>(p.queue.size()) + (p.sounding ? 1 : 0);
}

void ring_bell() {
  if (!flag) return;
  if (recording) {
    record.push_back({0, 0});
    return;
  }
  if (write(STDOUT_FILENO, "\a", 1) < 0) {
    // nothing to do: a bell that cannot be rung is not an error
  }
}

void sound_record_on(bool on) { recording = on; }
const std::vector<played_tone>& sound_record() { return record; }
void sound_record_clear() { record.clear(); }
