// The layers of src/ as the includes show them: every quoted include must go
// from a layer to one it may use, and no two units of the program (a .h/.cpp
// pair) may reach each other through their includes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder (relative to src/) -> layer.  The longest matching folder decides;
// files directly in src/ are the mains, which wire everything together.
// Each folder of the program is a floor of its own (kProgramFloors).
const std::map<std::string, std::string> kLayerOfFolder = {
    {"", "wiring"},
    {"wiring", "wiring"},
    {"common", "common"},
    {"screen", "screen"},
    {"morse", "morse"},
    {"link", "link"},
    {"messages", "messages"},
    {"modes", "modes"},
    {"control", "control"},
    {"platform", "platform_api"},
    {"platform/charset", "charset"},
    {"platform/pc98", "pc98"},
    {"platform/host", "host"},
    {"tnc", "tnc"},
    {"modem", "modem"},
    {"wav", "wav"},
    {"picture", "picture"},
    {"qsolog", "qsolog"},
    {"cli", "cli"},
};

// The program's floors, lowest first: the codes and the port delay; the
// screen's windows, clock, console and key helpers; the Morse; the link
// (driver, pump, log writer, his-call history); the messages and their
// layout; the modes; the operating period.  A floor uses the ones below it.
const std::vector<std::string> kProgramFloors = {"common", "screen", "morse",  "link",
                                                 "messages", "modes", "control"};

bool in_program(const std::string& layer) {
  return std::find(kProgramFloors.begin(), kProgramFloors.end(), layer) != kProgramFloors.end();
}

// Layer -> the layers its files may include.  The program stands on the
// platform interface alone; the machine on the host's interfaces
// (kHostInterfaces); neither knows the TNC simulator or the modem.  The
// host never sees the machine: it draws a grid of cells, and the character
// set is the one thing the two share.  cli, the command-line manner of
// every program, is for the tools with a main of their own.
std::map<std::string, std::set<std::string>> may_include() {
  std::map<std::string, std::set<std::string>> table = {
      {"platform_api", {"platform_api"}},
      {"charset", {"charset"}},
      {"pc98", {"pc98", "platform_api", "host", "charset"}},
      {"host", {"host", "platform_api", "charset"}},
      {"tnc", {"tnc", "modem", "host", "qsolog"}},
      {"modem", {"modem", "wav", "picture", "cli"}},
      {"wav", {"wav"}},
      {"picture", {"picture"}},
      {"qsolog", {"qsolog", "cli"}},
      {"cli", {"cli"}},
      {"wiring",
       {"wiring", "platform_api", "charset", "pc98", "host", "tnc", "modem", "wav", "picture", "qsolog", "cli"}},
  };
  std::set<std::string> below = {"platform_api"};
  for (const std::string& floor : kProgramFloors) {
    below.insert(floor);
    table[floor] = below;
    table["wiring"].insert(floor);
  }
  return table;
}
const std::map<std::string, std::set<std::string>> kMayInclude = may_include();

// The host's interfaces, the only host headers the machine may include: it
// knows a line, a clock, keys, a display and its grid of cells, a beeper,
// the reactor, signals and notices, never which adapter is behind them.
const std::set<std::string> kHostInterfaces = {
    "platform/host/beeper.h",  "platform/host/cell_grid.h", "platform/host/clock.h",
    "platform/host/display.h", "platform/host/keys.h",      "platform/host/line.h",
    "platform/host/notices.h", "platform/host/reactor.h",   "platform/host/signals.h",
};

// Relative path -> the quoted includes in it.
using Sources = std::map<std::string, std::vector<std::string>>;

std::string layer_of(const std::string& path) {
  std::string folder = fs::path(path).parent_path().generic_string();
  for (;;) {
    if (auto found = kLayerOfFolder.find(folder); found != kLayerOfFolder.end()) return found->second;
    if (folder.empty()) return "";
    folder = fs::path(folder).parent_path().generic_string();
  }
}

std::vector<std::string> layer_violations(const Sources& sources) {
  std::vector<std::string> found;
  for (const auto& [path, includes] : sources) {
    const std::string from = layer_of(path);
    const auto allowed = kMayInclude.find(from);
    for (const std::string& include : includes) {
      if (!sources.count(include)) continue;  // not ours (gtest, generated)
      const std::string to = layer_of(include);
      const bool adapter = from == "pc98" && to == "host" && !kHostInterfaces.count(include);
      if (allowed != kMayInclude.end() && allowed->second.count(to) && !adapter) continue;
      found.push_back(path + " (" + from + ") includes " + include + " (" + to + ")");
    }
  }
  return found;
}

// A unit is a .h/.cpp pair: the path without its extension.
std::string unit_of(const std::string& path) {
  return (fs::path(path).parent_path() / fs::path(path).stem()).generic_string();
}

std::string folder_of(const std::string& path) {
  return fs::path(path).parent_path().generic_string();
}

// The first circle found among the nodes that group_of makes of the files
// for which keep holds, as "a -> b -> a"; empty when there is none.
template <typename Group, typename Keep>
std::string first_circle(const Sources& sources, Group group_of, Keep keep) {
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& [path, includes] : sources) {
    if (!keep(path)) continue;
    const std::string from = group_of(path);
    uses[from];
    for (const std::string& include : includes) {
      const std::string to = group_of(include);
      if (sources.count(include) && keep(include) && to != from) uses[from].insert(to);
    }
  }
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string circle;
  auto visit = [&](auto&& self, const std::string& node) -> bool {
    state[node] = 1;
    path.push_back(node);
    for (const std::string& next : uses[node]) {
      if (state[next] == 1) {
        auto start = std::find(path.begin(), path.end(), next);
        for (auto it = start; it != path.end(); ++it) circle += *it + " -> ";
        circle += next;
        return true;
      }
      if (state[next] == 0 && self(self, next)) return true;
    }
    path.pop_back();
    state[node] = 2;
    return false;
  };
  for (const auto& [node, _] : uses)
    if (state[node] == 0 && visit(visit, node)) break;
  return circle;
}

std::string program_circle(const Sources& sources) {
  return first_circle(sources, unit_of, [](const std::string& path) { return in_program(layer_of(path)); });
}

// Folders as floors: no folder of src/ reaches another that reaches it back.
std::string folder_circle(const Sources& sources) {
  return first_circle(sources, folder_of, [](const std::string&) { return true; });
}

Sources read_sources(const fs::path& root) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  Sources sources;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    auto& includes = sources[fs::relative(entry.path(), root).generic_string()];
    std::ifstream in(entry.path());
    std::smatch match;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, match, kInclude)) includes.push_back(match[1]);
  }
  return sources;
}

const fs::path kSourceRoot = fs::path(SOURCE_DIR) / "src";

TEST(Layers, EveryIncludeGoesToALayerItMayUse) {
  const Sources sources = read_sources(kSourceRoot);
  ASSERT_GT(sources.size(), 100u) << kSourceRoot;
  for (const auto& [path, _] : sources) EXPECT_NE(layer_of(path), "") << path << " is in no layer";
  const std::vector<std::string> violations = layer_violations(sources);
  for (const std::string& violation : violations) ADD_FAILURE() << violation;
}

TEST(Layers, NoCircleAmongTheProgramsUnits) {
  EXPECT_EQ(program_circle(read_sources(kSourceRoot)), "");
}

TEST(Layers, NoTwoFoldersReachEachOther) {
  EXPECT_EQ(folder_circle(read_sources(kSourceRoot)), "");
}

TEST(Layers, TheCheckSeesWhatCrossesTheWrongWay) {
  struct Case {
    const char* file;
    const char* include;
    bool crosses;
  };
  const Case cases[] = {
      {"link/serial.cpp", "platform/pc98/machine.h", true},
      {"screen/windows.cpp", "platform/host/terminal.h", true},
      {"platform/pc98/usart.cpp", "tnc/band.h", true},
      {"platform/pc98/usart.cpp", "modem/modulator.h", true},
      {"platform/host/clock.cpp", "platform/pc98/machine.h", true},
      {"platform/dos.h", "link/pump.h", true},
      {"link/serial.cpp", "platform/ports.h", false},
      {"platform/pc98/usart.cpp", "platform/host/line.h", false},
      {"platform/pc98/machine.cpp", "platform/host/termios_line.h", true},
      {"platform/host/terminal_screen.cpp", "platform/pc98/text_screen.h", true},
      {"platform/host/renderer.cpp", "platform/pc98/screen_snapshot.h", true},
      {"platform/charset/charset.cpp", "platform/host/cell_grid.h", true},
      {"platform/host/renderer.cpp", "platform/charset/charset.h", false},
      {"platform/pc98/screen_grid.cpp", "platform/charset/charset.h", false},
      {"platform/pc98/screen_grid.h", "platform/host/cell_grid.h", false},
      {"tekben_main.cpp", "platform/pc98/machine.h", false},
      {"screen/windows.cpp", "link/serial.h", true},
      {"link/traffic.cpp", "screen/windows.h", false},
      {"messages/picker.cpp", "modes/modes.h", true},
      {"platform/host/terminal.cpp", "wiring/scenario.h", true},
      {"wiring/scenario.cpp", "platform/pc98/machine.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
    const Sources sources = {{c.file, {c.include}}, {c.include, {}}};
    EXPECT_EQ(layer_violations(sources).size(), c.crosses ? 1u : 0u);
  }
}

TEST(Layers, TheCheckFindsACircleThroughHeaders) {
  // pump.cpp uses windows.h, windows.cpp uses serial.h, serial.cpp pump.h.
  const Sources circle = {{"link/pump.cpp", {"link/pump.h", "screen/windows.h"}},
                          {"link/pump.h", {}},
                          {"screen/windows.cpp", {"screen/windows.h", "link/serial.h"}},
                          {"screen/windows.h", {}},
                          {"link/serial.cpp", {"link/serial.h", "link/pump.h"}},
                          {"link/serial.h", {}}};
  EXPECT_EQ(program_circle(circle), "link/pump -> screen/windows -> link/serial -> link/pump");
  Sources one_way = circle;
  one_way["link/serial.cpp"] = {"link/serial.h"};
  EXPECT_EQ(program_circle(one_way), "");
  EXPECT_EQ(folder_circle(circle), "link -> screen -> link");
  EXPECT_EQ(folder_circle(one_way), "link -> screen -> link");
  one_way["link/pump.cpp"] = {"link/pump.h"};
  EXPECT_EQ(folder_circle(one_way), "");
}

}  // namespace
