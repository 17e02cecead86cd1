// TEKBEN with its built-in sound-card TNC on a real terminal (tmux) and a
// real sound device, keyed by CAT: a rig that stops answering is a clear
// error on the screen, and the program goes on.  Only where the run says
// there is a sound device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/rig_server.h"
#include "support/tmux_pane.h"

namespace {

using test_support::RigServer;
using test_support::TmuxPane;

TEST(SoundCardTerminal, ARigThatStopsAnsweringIsAClearError) {
  const char* sound = std::getenv("TEKBEN_TEST_SOUND");
  if (!sound || std::string(sound) != "device") GTEST_SKIP() << "TEKBEN_TEST_SOUND is not device";
  const std::string why = TmuxPane::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  TmuxPane pane;
  ASSERT_EQ(std::system(("cp " EXAMPLES_DIR "/CONTEST.RTY " EXAMPLES_DIR "/tnc231.cfg " + pane.dir())
                            .c_str()),
            0);
  auto rig = std::make_unique<RigServer>();
  ASSERT_EQ(rig->ptt(), "0") << "rigctld did not start";
  const std::string ptt = "hamlib:2:" + rig->address();
  pane.start(80, 25,
             "cd " + pane.dir() + " && " TEKBEN_BIN " --no-sound --port audio:pulse --ptt " + ptt +
                 " ja1abc contest.rty 0; echo $? > rc; echo TEKBEN-ENDED; exec sleep 600");
  ASSERT_TRUE(pane.wait_for("select no :"));
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("ｰｰｰｰ|ｰｰｰｰ1ｰｰｰｰ"));

  // The rig goes away; the next over cannot key it.
  rig.reset();
  pane.keys("^");
  ASSERT_TRUE(pane.wait_for("[TXDATA]"));
  pane.keys("-l 'cq de ja1abc k'");
  pane.keys("-l '\\'");
  EXPECT_TRUE(pane.wait_for("PTT " + ptt + ": ", 60)) << pane.capture();

  // And the program goes on: back in receive mode, the separator drawn.
  EXPECT_TRUE(pane.wait_for("CQ DE JA1ABC K\\\\\\\n" + std::string(80, '-'))) << pane.capture();
}

}  // namespace
