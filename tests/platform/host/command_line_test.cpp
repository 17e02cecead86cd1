#include "platform/host/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed {
  bool ok;
  host::CommandLine line;
  std::string error;
};

Parsed parse(std::vector<const char*> args, const char* environment = nullptr) {
  args.insert(args.begin(), "tekben");
  Parsed parsed;
  parsed.ok = host::parse_command_line(static_cast<int>(args.size()), args.data(), environment,
                                       &parsed.line, &parsed.error);
  return parsed;
}

TEST(CommandLine, OptionsBeforeTheCallSignTheRestIsTheProgramsOwn) {
  const Parsed p = parse({"--port", "/dev/ttyUSB0", "--clock-family=8", "--no-sound", "ja1abc",
                          "contest.rty", "-3"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.port, "/dev/ttyUSB0");
  EXPECT_EQ(p.line.clock_family, 8);
  EXPECT_FALSE(p.line.sound);
  EXPECT_EQ(p.line.program_args, (std::vector<std::string>{"ja1abc", "contest.rty", "-3"}));
}

TEST(CommandLine, EnvironmentGivesTheDefaultPort) {
  EXPECT_EQ(parse({"JA1ABC"}, "tcp:host:2000").line.port, "tcp:host:2000");
  EXPECT_EQ(parse({"--port=pty", "JA1ABC"}, "tcp:host:2000").line.port, "pty");
  const Parsed none = parse({});
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.line.program_args.empty());
  EXPECT_EQ(none.line.clock_family, 10);
}

TEST(CommandLine, BadOptionsAreErrors) {
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--port"}, {"--clock-family", "9", "X"}, {"--colour", "X"}, {"--port="}}) {
    const Parsed p = parse(args);
    EXPECT_FALSE(p.ok) << args[0];
    EXPECT_FALSE(p.error.empty());
  }
}

}  // namespace
