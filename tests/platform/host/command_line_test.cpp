/*
 * Runs argument lists through the command line parser and checks how it divides them between the
 * host's options and the program's own arguments. Each test goes through parse(), which supplies
 * the program name and hands back the result, the parsed line and the error together. Wrong
 * options fail the parse with an error text, while a doubtful speed leaves it successful and adds
 * a note.
 */
#include "platform/host/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed {
  bool ok;
  host::CommandLine line;
  std::string error;
};

// A null environment stands for no default port. The arguments come by value because the program
// name is put in front of them, as in a real argv, where parsing starts after element 0.
Parsed parse(std::vector<const char*> args, const char* environment = nullptr) {
  args.insert(args.begin(), "tekben");
  Parsed parsed;
  parsed.ok = host::parse_command_line(static_cast<int>(args.size()), args.data(), environment,
                                       &parsed.line, &parsed.error);
  return parsed;
}

using Args = std::vector<std::string>;

TEST(CommandLine, OptionsAnywhereBeforeTheEndOfOptions) {
  struct Case {
    std::vector<const char*> argv;
    std::string port;
    Args program;
  };
  // A dash does not by itself make an option: "-3", "-0" and a lone "-" go to the program. After
  // "--" even "--port" does, and the "--" itself is dropped. Program arguments keep their order
  // and their case.
  const Case cases[] = {
      {{"--port", "/dev/ttyUSB0", "ja1abc", "contest.rty", "-3"}, "/dev/ttyUSB0",
       {"ja1abc", "contest.rty", "-3"}},
      {{"JA1ABC", "--port", "sim"}, "sim", {"JA1ABC"}},
      {{"JA1ABC", "C.RTY", "--port=null", "7"}, "null", {"JA1ABC", "C.RTY", "7"}},
      {{"JA1ABC", "--", "--port", "sim"}, "", {"JA1ABC", "--port", "sim"}},
      {{"--", "-x"}, "", {"-x"}},
      {{"JA1ABC", "-", "-0"}, "", {"JA1ABC", "-", "-0"}},
  };
  for (const Case& c : cases) {
    // Reads the first two arguments for the trace, so a case needs at least two.
    SCOPED_TRACE(c.argv[0] + std::string(" ") + c.argv[1]);
    const Parsed p = parse(c.argv);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.port, c.port);
    EXPECT_EQ(p.line.program_args, c.program);
  }
  const Parsed p = parse({"ja1abc", "--clock-family=8", "--no-sound", "--list"});
  EXPECT_EQ(p.line.clock_family, 8);
  EXPECT_FALSE(p.line.sound);
  EXPECT_TRUE(p.line.list);
  // A value may follow as the next argument or after an equals sign; both spellings must give the
  // same result.
  EXPECT_EQ(parse({"--init", "jh1xyz"}).line.init_call, "jh1xyz");
  EXPECT_EQ(parse({"--init=jh1xyz"}).line.init_call, "jh1xyz");
  EXPECT_EQ(p.line.ptt, "none");
  const Parsed audio = parse({"--port=audio:USB", "--ptt", "hamlib:3073:/dev/ttyUSB0", "JA1ABC"});
  EXPECT_EQ(audio.line.port, "audio:USB");
  EXPECT_EQ(audio.line.ptt, "hamlib:3073:/dev/ttyUSB0");
}

TEST(CommandLine, EnvironmentGivesTheDefaultPort) {
  EXPECT_EQ(parse({"JA1ABC"}, "tcp:host:2000").line.port, "tcp:host:2000");
  // An explicit --port wins over the environment.
  EXPECT_EQ(parse({"--port=pty", "JA1ABC"}, "tcp:host:2000").line.port, "pty");
  // An empty argument list is no error here; it yields the defaults, such as clock family 10.
  const Parsed none = parse({});
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.line.program_args.empty());
  EXPECT_EQ(none.line.clock_family, 10);
}

TEST(CommandLine, BadAndUnknownOptionsAreErrors) {
  // Covers missing and empty values, a value outside the accepted set, and unknown names before
  // and after program arguments. In "--init --no-sound" the second option must not be swallowed as
  // the call, and "--portable" must not pass as "--port" with something attached.
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--port"}, {"--clock-family", "9", "X"}, {"--colour", "X"}, {"--port="},
           {"JA1ABC", "--portable"}, {"JA1ABC", "-p", "sim"}, {"--init"}, {"--init", "--no-sound"},
           {"JA1ABC", "C.RTY", "--no-such"}, {"JA1ABC", "--ptt"}, {"--ptt=", "JA1ABC"}}) {
    SCOPED_TRACE(args.back());
    const Parsed p = parse(args);
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.error.empty());
  }
  EXPECT_EQ(parse({"JA1ABC", "--portable"}).error, "unknown option --portable");
}

TEST(CommandLine, ASpeedThatIsNotANumberGetsANote) {
  struct Case {
    const char* speed;
    bool note;
  };
  // A leading blank or minus sign is accepted, but there must be a digit and nothing after the
  // number: " 7" gets no note, "7x" and "-" get one.
  const Case cases[] = {{"0", false}, {"12", false}, {"-2", false}, {" 7", false}, {"00", false},
                        {"abc", true}, {"7x", true}, {"", true}, {"-", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    const Parsed p = parse({"JA1ABC", "C.RTY", c.speed});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.line.program_args.at(2), c.speed) << "the program's rule still reads it";
    EXPECT_EQ(p.line.notes.size(), c.note ? 1u : 0u);
  }
  EXPECT_TRUE(parse({"JA1ABC", "C.RTY"}).line.notes.empty());
}

}  // namespace
