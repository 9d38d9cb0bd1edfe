#include "platform/sound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/ticks.h"
#include "test_dir.h"

TEST(Sound, SquareWaveHasThePitchAsked) {
  struct wave_case {
    int frequency, rate;
  };
  for (wave_case c : {wave_case{440, 22050}, wave_case{100, 22050}, wave_case{2400, 22050}, wave_case{880, 8000}}) {
    std::vector<int16_t> s(static_cast<size_t>(c.rate));  // one second
    double phase = 0;
    sound_square_wave(s.data(), s.size(), c.rate, c.frequency, phase);
    int rises = 0;
    for (size_t i = 1; i < s.size(); ++i) rises += s[i - 1] < 0 && s[i] > 0;
    EXPECT_NEAR(rises, c.frequency, 1) << c.frequency << " Hz at " << c.rate;
  }
  // The phase carries on: two halves make the same wave as one call.
  std::vector<int16_t> whole(1000), halves(1000);
  double p1 = 0, p2 = 0;
  sound_square_wave(whole.data(), 1000, 22050, 440, p1);
  sound_square_wave(halves.data(), 500, 22050, 440, p2);
  sound_square_wave(halves.data() + 500, 500, 22050, 440, p2);
  EXPECT_EQ(whole, halves);
}

TEST(Sound, FlagSilencesTonesAndBell) {
  clock_fake_on(0);
  sound_record_on(true);
  sound_record_clear();
  set_sound(0);
  tone(440, 80);
  ring_bell();
  EXPECT_TRUE(sound_record().empty());
  set_sound(1);
  uint64_t t0 = clock_ms();
  tone(440, 80);
  tone(880, 80);
  ring_bell();
  ASSERT_EQ(sound_record().size(), 3u);
  EXPECT_EQ(sound_record()[1].frequency_hz, 880);
  EXPECT_EQ(sound_record()[2].frequency_hz, 0);
  EXPECT_EQ(clock_ms() - t0, 160u);  // each tone lasts its duration
  sound_record_on(false);
  sound_record_clear();
  clock_fake_off();
}

TEST(Sound, NoAudioDeviceRingsTheBellOncePerBurst) {
  // ALSA reads ~/.asoundrc: a default device on a card that does not exist,
  // so no device opens (as where libasound is missing). A fresh child process
  // plays the tones with its standard output, where the bell goes, in a file;
  // the child runs this test again and finds the file's folder in its
  // environment.
  const char* inherited = getenv("ORU_SOUND_TEST_DIR");
  std::unique_ptr<scratch_dir> dir;
  std::string path = inherited ? inherited : (dir = std::make_unique<scratch_dir>())->path;
  std::string bells = path + "/bells";
  if (!inherited) {
    std::ofstream rc(path + "/.asoundrc");
    rc << "pcm.!default { type hw card \"ORU_NO_SUCH_CARD\" }\n";
    setenv("ORU_SOUND_TEST_DIR", path.c_str(), 1);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("HOME", path.c_str(), 1);
        if (sound_has_audio()) exit(3);
        fflush(stdout);
        int out = open(bells.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) exit(4);
        clock_fake_on(0);
        tone(440, 50);  // a burst of three tones: one bell
        tone(880, 50);
        tone(660, 50);
        ms_delay(sound_burst_gap_ms);  // still the same burst
        tone(440, 50);
        ms_delay(sound_burst_gap_ms + 1);  // a new burst: the second bell
        tone(880, 50);
        tone(440, 50);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  unsetenv("ORU_SOUND_TEST_DIR");
  EXPECT_EQ(file_bytes(bells), "\a\a");
}

namespace {
// ALSA reads ~/.asoundrc: a default device that writes its samples to a file.
// The tones are played in a fresh child process (the device is opened once
// per process); the child runs the test again and finds the file's folder
// in its environment.
struct file_device {
  std::unique_ptr<scratch_dir> dir;
  std::string path, raw;
  file_device() {
    const char* inherited = getenv("ORU_SOUND_TEST_DIR");
    path = inherited ? inherited : (dir = std::make_unique<scratch_dir>())->path;
    raw = path + "/out.raw";
    if (!inherited) {
      std::ofstream rc(path + "/.asoundrc");
      rc << "pcm.!default { type file slave.pcm \"null\" file \"" << raw << "\" format \"raw\" }\n";
      setenv("ORU_SOUND_TEST_DIR", path.c_str(), 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~file_device() { unsetenv("ORU_SOUND_TEST_DIR"); }
  // In the child: the device is the file.
  void use() const { setenv("HOME", path.c_str(), 1); }
  // The file holds a tone of 441 Hz and one of 882 Hz, 100 ms each.
  void expect_two_tones() const {
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> s(4410);
    in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
    ASSERT_EQ(in.gcount(), 8820) << "two tones of 100 ms at 22050 Hz";
    int rises_first = 0, rises_second = 0;
    for (size_t i = 1; i < s.size(); ++i) (i < 2205 ? rises_first : rises_second) += s[i - 1] < 0 && s[i] > 0;
    EXPECT_NEAR(rises_first, 44, 1);
    EXPECT_NEAR(rises_second, 88, 1);
  }
};
}  // namespace

TEST(Sound, TonesReachTheAudioDevice) {
  file_device device;
  EXPECT_EXIT(
      {
        device.use();
        if (!sound_has_audio()) exit(3);
        tone(441, 100);
        tone(882, 100);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  device.expect_two_tones();
}

// Queued tones play on the player's thread: the caller goes on at once,
// and the device gets the same samples tone() would have given it.
TEST(Sound, QueuedTonesPlayInTurnWhileTheCallerGoesOn) {
  file_device device;
  EXPECT_EXIT(
      {
        device.use();
        if (!sound_has_audio()) exit(3);
        tone_later(441, 100);
        tone_later(0, 50);  // a pause: no samples
        tone_later(882, 100);
        if (tones_later_pending() == 0) exit(4);  // played before returning
        while (tones_later_pending() > 0) usleep(5000);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  device.expect_two_tones();
}

TEST(Sound, StoppingDropsTheQueuedTones) {
  file_device device;
  EXPECT_EXIT(
      {
        device.use();
        if (!sound_has_audio()) exit(3);
        for (int i = 0; i < 20; ++i) tone_later(441, 100);
        tones_later_stop();
        if (tones_later_pending() > 1) exit(4);  // at most the one sounding
        while (tones_later_pending() > 0) usleep(5000);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::ifstream in(device.raw, std::ios::binary | std::ios::ate);
  EXPECT_LE(static_cast<long>(in.tellg()), 4410L) << "one tone of 100 ms at most";
}

TEST(Sound, QueuedTonesAreRecordedAtOnceAndSilencedByTheFlag) {
  clock_fake_on(0);
  sound_record_on(true);
  sound_record_clear();
  set_sound(0);
  tone_later(440, 80);
  EXPECT_TRUE(sound_record().empty());
  set_sound(1);
  tone_later(440, 80);
  tone_later(0, 40);
  ASSERT_EQ(sound_record().size(), 2u);
  EXPECT_EQ(sound_record()[0].frequency_hz, 440);
  EXPECT_EQ(sound_record()[1].duration_ms, 40);
  EXPECT_EQ(clock_ms(), 0u);  // nothing waited
  EXPECT_EQ(tones_later_pending(), 0);
  sound_record_on(false);
  sound_record_clear();
  clock_fake_off();
}
