#include "platform/fd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

TEST(FdTest, WholeBuffersCrossAPipeThatTakesThemInPieces) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    plat::Fd reader(ends[0]);
    plat::Fd writer(ends[1]);
    std::vector<uint8_t> sent(1 << 20);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    std::vector<uint8_t> got(sent.size());
    bool read = false;
    std::thread other([&] { read = plat::ReadAll(reader.get(), got.data(), got.size()); });
    EXPECT_TRUE(plat::WriteAll(writer.get(), sent.data(), sent.size()));  // more than a pipe holds
    other.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(got, sent);

    // An end of file before the buffer is full is a failure, and a closed descriptor is no more.
    ASSERT_TRUE(plat::WriteAll(writer.get(), "ab", 2));
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.ok());
    uint8_t three[3];
    EXPECT_FALSE(plat::ReadAll(reader.get(), three, sizeof three));
    plat::Fd moved(std::move(reader));
    EXPECT_FALSE(reader.ok());
    EXPECT_TRUE(moved.ok());
}

}  // namespace
