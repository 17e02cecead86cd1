#include "platform/host/stderr_catch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/notices.h"

namespace {

std::vector<std::string> texts(const host::Notices& notices) {
  std::vector<std::string> all;
  for (const host::Notice& n : notices.kept())
    all.push_back(n.text + (n.repeats > 1 ? " x" + std::to_string(n.repeats) : ""));
  return all;
}

ino_t stderr_inode() {
  struct stat st {};
  fstat(STDERR_FILENO, &st);
  return st.st_ino;
}

// What a library writes on stderr while the screen is up becomes notices:
// a line said again folds into one, a flood is cut to a few lines a second
// with the rest counted, a last line without its end is kept; afterwards
// stderr is what it was.
TEST(StderrCatch, LinesBecomeNoticesFoldedAndRateLimited) {
  host::VirtualClock clock({2026, 12, 21, 0, 12, 0, 0, 0});
  host::Notices notices(clock);
  const ino_t before = stderr_inode();
  {
    host::StderrCatch caught;
    ASSERT_GE(caught.fd(), 0);
    EXPECT_NE(stderr_inode(), before);
    for (int i = 0; i < 3; ++i) std::fputs("ALSA lib pcm.c:8545:(snd_pcm_recover) underrun occurred\n", stderr);
    for (int i = 0; i < 10; ++i) std::fprintf(stderr, "line %d\n", i);
    std::fputs("no line end", stderr);
    caught.take(0);
    EXPECT_EQ(texts(notices), (std::vector<std::string>{
                                  "stderr: ALSA lib pcm.c:8545:(snd_pcm_recover) underrun occurred x3",
                                  "stderr: line 0", "stderr: line 1", "stderr: line 2", "stderr: line 3"}));
    EXPECT_EQ(caught.next_event(0), host::kSecond);
    caught.take(host::kSecond);
    EXPECT_EQ(notices.kept().back().text, "stderr: 6 more lines left out");
    EXPECT_EQ(caught.next_event(host::kSecond), host::kNever);
  }
  EXPECT_EQ(notices.kept().back().text, "stderr: no line end");
  EXPECT_EQ(stderr_inode(), before);
}

}  // namespace
