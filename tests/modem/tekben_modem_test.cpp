// tekben-modem as an operator runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

struct Outcome {
  int status;
  std::string out;
};

// Runs a shell command line with tekben-modem in it; standard error joins
// standard output.
Outcome run(const std::string& line) {
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  Outcome r{-1, {}};
  if (!pipe) return r;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, got);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const std::string kModem = TEKBEN_MODEM;

TEST(TekbenModem, DecodesTheGoldenRecording) {
  const Outcome r = run(kModem + " decode " MODEM_DATA_DIR "/golden.wav");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "RYRY CQ DE JA1ABC K\n599 001\n");
}

TEST(TekbenModem, WhatItEncodesItDecodesWithTheSameSettings) {
  const struct {
    const char* options;
    const char* rate;
  } cases[] = {
      {"", "8000"},
      {"--reverse", "48000"},
      {"--baud 75 --shift 425", "44100"},
      {"--mark 1275 --shift 850 --baud 50", "11025"},
  };
  test_support::TempDir dir;
  const std::string path = (dir.path() / "tx.wav").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome tx = run("printf 'cq de ja1abc\\r\\n599 001\\nk' | " + kModem + " encode " + c.options + " --rate " +
                       c.rate + " " + path);
    ASSERT_EQ(tx.status, 0) << tx.out;
    const Outcome rx = run(kModem + " decode " + c.options + " " + path);
    EXPECT_EQ(rx.status, 0);
    EXPECT_EQ(rx.out, "CQ DE JA1ABC\n599 001\nK\n");
  }
  // The other sense of the tones does not decode.
  EXPECT_NE(run(kModem + " decode " + path).out, "CQ DE JA1ABC\n599 001\nK\n");
}

TEST(TekbenModem, BadUseIsAnErrorThatSaysWhat) {
  test_support::TempDir dir;
  dir.write("text.wav", "not sound");
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "tekben-modem: say decode or encode\nTry 'tekben-modem --help'.\n"},
      {"listen x.wav", 2, "tekben-modem: unknown command listen (decode or encode)"},
      {"decode", 2, "tekben-modem: decode needs FILE.wav"},
      {"decode a.wav b.wav", 2, "tekben-modem: one file only: b.wav"},
      {"decode --baud fast x.wav", 2, "--baud needs a number"},
      {"decode --loud x.wav", 2, "unknown option --loud"},
      {"decode --baud 1000 " MODEM_DATA_DIR "/golden.wav", 2, "baud out of range"},
      {"decode " + (dir.path() / "none.wav").string(), 1, "No such file or directory"},
      {"decode " + (dir.path() / "text.wav").string(), 1, "not a WAV file"},
      {"encode --rate 100 " + (dir.path() / "o.wav").string(), 2, "sample rate out of range"},
      {"encode " + (dir.path() / "no/such/dir.wav").string(), 1, "No such file or directory"},
      {"--help", 0, "Usage: tekben-modem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run("echo hi | " + kModem + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
