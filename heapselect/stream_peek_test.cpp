// The look into a stream's buffer: where it sees one, its window holds the
// bytes not read yet and giving some back moves the stream on; where it does
// not, the window is empty and the stream is left alone. Either way the
// stream gives the same characters.
#include "stream_peek.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(StreamPeek, TheWindowIsTheUnreadBufferAndConsumingMovesTheStream) {
  std::string text = "abcdef";
  FILE* in = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(std::fgetc(in), 'a');
  const streampeek::Window w = streampeek::window(in);
  if (streampeek::kSeesBuffer) {
    ASSERT_EQ(std::string(w.at, w.end), "bcdef");
    streampeek::consumeTo(in, w.at + 2);
    EXPECT_EQ(std::fgetc(in), 'd');
  } else {
    EXPECT_EQ(w.at, nullptr);
    EXPECT_EQ(w.end, nullptr);
    streampeek::consumeTo(in, w.at);
    EXPECT_EQ(std::fgetc(in), 'b');
  }
  std::fclose(in);
}

}  // namespace
