/*
 * The words of argv are taken from left to right and sorted into options, which set fields of a
 * local CommandLine, and plain arguments, which are collected in order. The first bad option ends
 * the parse with a single message, and the caller's result is written only on success. Values are
 * checked for form alone; no port, file or device is opened here. Options such as --help and
 * --list just set a flag, so a bad option after them is still an error.
 */
#include "platform/host/command_line.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {

// A word of the program's own command line rather than an option.
bool is_argument(const char* word) {
  // A lone "-" and a negative number such as "-3" count as arguments, so a signed SPEED needs no
  // "--" before it. An empty word is an argument too. The cast is needed because isdigit is
  // undefined for negative char values.
  return word[0] != '-' || word[1] == 0 || std::isdigit(static_cast<unsigned char>(word[1]));
}

// SPEED as a plain signed decimal number, blanks before it allowed.
bool is_number(const char* text) {
  // The whole word has to match: " -12" passes, while "5x", "+" and the empty string do not. Only
  // the form is tested, so a number of any length passes.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return *p == 0;
}

}  // namespace

// The text is one string literal with static storage, so the caller must not free it. Nothing ties
// it to parse_command_line: an option added or changed there has to be changed here by hand.
const char* usage_text() {
  return "Usage: tekben [OPTIONS] CALL [FILE [SPEED]]\n"
         "       tekben --init CALL\n"
         "       tekben --list\n"
         "An RTTY terminal for a TNC-231 on a serial line, as on the NEC PC-9801.\n"
         "\n"
         "  CALL    your own call sign\n"
         "  FILE    the message file (*.rty) offered as the default in the menu\n"
         "  SPEED   length factor of the Morse cues: 0 silent, default 5 (larger is slower)\n"
         "\n"
         "Options (anywhere before --):\n"
         "  --port PORT          the TNC's line: a serial device (/dev/ttyUSB0,\n"
         "                       /dev/serial/by-id/...), tcp:HOST:PORT (a remote serial\n"
         "                       server in raw mode), rfc2217://HOST:PORT (a remote\n"
         "                       port through RFC 2217: speed, framing, DTR, RTS and\n"
         "                       CTS pass), telnet://HOST:PORT (telnet without the\n"
         "                       port's settings), pty (a new pseudo-terminal whose\n"
         "                       path is printed, for an external TNC program), sim\n"
         "                       (the built-in TNC simulator; sim:contest,... for a\n"
         "                       practice contest, see tekben(1)) or null (a line that never\n"
         "                       answers), audio or audio:DEVICE (the sound-card TNC\n"
         "                       built in, on the sound card whose name contains\n"
         "                       DEVICE); default $TEKBEN_PORT, else sim\n"
         "  --ptt PTT            how the sound-card TNC keys the transmitter: none, vox,\n"
         "                       rts:DEVICE or dtr:DEVICE (a serial port's line), or\n"
         "                       hamlib:MODEL:DEVICE (CAT; MODEL as rigctl -l lists\n"
         "                       them); default none\n"
         "  --rig hamlib:MODEL:DEVICE\n"
         "                       the transceiver on CAT (rigctld: hamlib:2:HOST:PORT):\n"
         "                       its frequency and mode are read every second, shown on\n"
         "                       the status row and journalled beside the day's log\n"
         "                       (YYMMDD.frq); a --ptt naming the same rig goes through\n"
         "                       the same connection\n"
         "  --worked LOG         an earlier log (the contest's first day) whose QSOs\n"
         "                       count when his call on F1 is told new or worked;\n"
         "                       may be repeated\n"
         "  --clock-family 8|10  the PC-9801's timer clock family (default 10)\n"
         "  --no-sound           keep the Morse cues off the sound device\n"
         "  --init CALL          write the example set for CALL into the current\n"
         "                       directory: two message files, tekben.cfg and tnc231.cfg\n"
         "                       (nothing is overwritten), and exit\n"
         "  --list               list the serial ports (with their /dev/serial/by-id\n"
         "                       names, driver and USB description) and exit\n"
         "  --help               show this help and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "TEKBEN_SIM_SEED sets the seed of the simulator's band (the same seed, the\n"
         "same band).\n"
         "\n"
         "The files of the current directory are the program's files: tekben.cfg,\n"
         "tnc231.cfg, the message files *.rty and the daily log YYMMDD.log.\n"
         "Exit status: 0 normal end, 1 no CALL (the program's usage) or no room for\n"
         "the log, 2 a usage error (a bad option), the line cannot be opened, no\n"
         "usable terminal, or --init could not write its files, 4 the run ended but\n"
         "text is missing from the log (the disk was full), 128+n after signal n.\n";
}

// On false `*error` holds the message and `*result` is untouched. When an option is repeated the
// last value wins, except for --worked, which gathers them all.
bool parse_command_line(int argc, const char* const* argv, const char* environment_port,
                        CommandLine* result, std::string* error) {
  CommandLine line;
  // Set before the loop so that a --port on the command line replaces it. An empty variable counts
  // as unset.
  if (environment_port && *environment_port) line.port = environment_port;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Options and arguments may be mixed: CALL --no-sound FILE yields the arguments CALL and FILE.
    // After "--" even a word that starts with a dash is an argument.
    if (options_end || is_argument(arg)) {
      line.program_args.emplace_back(arg);
      continue;
    }
    // --name VALUE or --name=VALUE; null when the option is another or has no value.
    bool named = false;
    // `named` is needed beside the returned pointer because null has two meanings: with `named`
    // false the chain below goes on to the next option, with `named` true the option matched but
    // its value is missing. Taking the value from the next word advances `i`, so the loop does not
    // see that word again.
    auto value = [&](const char* name) -> const char* {
      const size_t length = std::strlen(name);
      // The character after the name must end the word or be '=', so "--portable" is not taken for
      // --port.
      if (std::strncmp(arg, name, length) != 0 || (arg[length] != 0 && arg[length] != '=')) return nullptr;
      named = true;
      // "--port=" gives an empty string, not null, which is why the branches below test for both.
      if (arg[length] == '=') return arg + length + 1;
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    // The options without a value are compared whole, so "--help=1" falls through to the
    // unknown-option error.
    if (std::strcmp(arg, "--") == 0) {
      options_end = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      line.help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      line.version = true;
    } else if (std::strcmp(arg, "--no-sound") == 0) {
      line.sound = false;
    } else if (std::strcmp(arg, "--list") == 0) {
      line.list = true;
    } else if (const char* port = value("--port"); named) {
      if (!port || !*port) {
        *error = "--port needs a device, tcp:HOST:PORT, rfc2217://HOST:PORT, telnet://HOST:PORT, pty, sim, "
                 "null or audio[:DEVICE]";
        return false;
      }
      line.port = port;
    } else if (const char* ptt = value("--ptt"); named) {
      if (!ptt || !*ptt) {
        *error = "--ptt needs none, vox, rts:DEVICE, dtr:DEVICE or hamlib:MODEL:DEVICE";
        return false;
      }
      line.ptt = ptt;
    } else if (const char* rig = value("--rig"); named) {
      // The prefix test also refuses an empty value. What follows "hamlib:" is not examined here.
      if (!rig || std::strncmp(rig, "hamlib:", 7) != 0) {
        *error = "--rig needs hamlib:MODEL:DEVICE";
        return false;
      }
      line.rig = rig;
    } else if (const char* worked = value("--worked"); named) {
      if (!worked || !*worked) {
        *error = "--worked needs a log file";
        return false;
      }
      line.worked.emplace_back(worked);
    } else if (const char* family = value("--clock-family"); named) {
      // Only the exact texts "8" and "10" get past this test, so the first character is enough to
      // tell them apart below.
      if (!family || (std::strcmp(family, "8") != 0 && std::strcmp(family, "10") != 0)) {
        *error = "--clock-family takes 8 or 10";
        return false;
      }
      line.clock_family = family[0] == '8' ? 8 : 10;
    } else if (const char* call = value("--init"); named) {
      // value() takes the next word whatever it looks like; the dash test keeps "--init --list"
      // from using "--list" as the call sign.
      if (!call || !*call || call[0] == '-') {
        *error = "--init needs your call sign";
        return false;
      }
      line.init_call = call;
    } else {
      *error = std::string("unknown option ") + arg;
      // A mistyped option stops the parse instead of passing as an argument, where it would shift
      // CALL, FILE and SPEED by one place.
      return false;
    }
  }
  // SPEED is the third argument, index 2. A malformed one adds a note and the parse still
  // succeeds: "5x" is kept as it stands. Arguments beyond the third are kept without a check.
  if (line.program_args.size() >= 3 && !is_number(line.program_args[2].c_str()))
    line.notes.push_back("SPEED \"" + line.program_args[2] +
                         "\" is not a number: the Morse speed is read from its leading digits, "
                         "5 when there are none");
  *result = std::move(line);
  return true;
}

}  // namespace host
