/*
 * Checks the exact bytes of both record kinds and that decoding turns them back into the same
 * event. Wrong lengths and unknown kinds must decode to nothing.
 */
#include "view/remote_input_record.h"

#include <gtest/gtest.h>

namespace vqr::view {
namespace {

TEST(RemoteInputRecordTest, MouseAndKeyLayoutsRoundTrip) {
  const MouseInput mouse{-1180, 50, -120, kMouseWheel};
  const auto m = EncodeRemoteInput(mouse);
  // -1180 is 0xFFFFFB64 and goes out low byte first as 64 FB FF FF. 50 becomes 32 00 00 00 and
  // -120 becomes 88 FF FF FF. kMouseWheel (0x0800) gives 00 08 at offset 16, and the remaining
  // bytes stay zero.
  const std::array<uint8_t, 28> expected_mouse{0,    0,    0,    0,    0x64, 0xFB, 0xFF,
                                               0xFF, 0x32, 0,    0,    0,    0x88, 0xFF,
                                               0xFF, 0xFF, 0,    0x08, 0,    0};
  EXPECT_EQ(m, expected_mouse);
  EXPECT_EQ(DecodeRemoteInput(m), RemoteInput(mouse));

  const KeyInput key{0x41, 0x1E, kKeyUp | kKeyScanCode};
  const auto k = EncodeRemoteInput(key);
  // The flags kKeyUp | kKeyScanCode are 0x02 | 0x08 = 0x0A, stored at offset 8.
  const std::array<uint8_t, 28> expected_key{1, 0, 0, 0, 0x41, 0, 0x1E, 0, 0x0A};
  EXPECT_EQ(k, expected_key);
  EXPECT_EQ(DecodeRemoteInput(k), RemoteInput(key));
}

TEST(RemoteInputRecordTest, WrongLengthOrKindIsRefused) {
  auto record = EncodeRemoteInput(MouseInput{1, 2, 0, kMouseMove});
  // A record of 27 bytes, one of kind 2 and one of 29 bytes are each refused.
  EXPECT_FALSE(DecodeRemoteInput(std::span(record).first(27)));
  record[0] = 2;
  EXPECT_FALSE(DecodeRemoteInput(record));
  const std::array<uint8_t, 29> longer{};
  EXPECT_FALSE(DecodeRemoteInput(longer));
}

}  // namespace
}  // namespace vqr::view
