// The reference codec from the showing side's encoder to the viewers' replicas, through the real
// messages: the pictures stay byte-identical, and an update in the codec reaches only viewers that
// announced it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "app/le_bytes.h"
#include "screen/reference_codec.h"
#include "screen/screen_encoder.h"
#include "screen/screen_messages.h"
#include "screen/testing/synthetic_desktop.h"
#include "view/screen_table.h"
#include "view/viewer/view_info.h"
#include "view/viewing/codec_offers.h"

namespace vqr::view::viewing {
namespace {

using Bytes = std::vector<uint8_t>;
using screen::ScreenRecord;

class QuietSink : public RepaintSink, public RefreshRequester {
 public:
  void ScreenUpdated(int32_t, const platform::Rect&) override {}
  void ScreensChanged(int32_t) override {}
  void RequestFullRefresh() override { ++refresh_requests; }
  int refresh_requests = 0;
};

// One participant that views: its replicas, whether it announced the codec (a program that does
// not know it never does) and the codecs of the updates it received.
struct Viewer {
  explicit Viewer(screen::BlockCodec* codec) {
    table = std::make_unique<ScreenTable>(codec, &sink, &sink, ScreenTable::Options{});
    table->SetStarted(true);
  }
  QuietSink sink;
  std::unique_ptr<ScreenTable> table;
  bool announced = false;
  std::map<int32_t, int> codecs;
};

// Keeps what the encoder sends, for everybody or addressed.
class AddressedSender : public screen::ScreenMessageSender {
 public:
  struct Sent {
    Bytes message;
    std::vector<uint8_t> to;  // empty: everybody
  };
  bool SendScreenMessage(Bytes payload) override {
    sent.push_back({std::move(payload), {}});
    return true;
  }
  bool SendScreenMessageTo(Bytes payload, const std::vector<uint8_t>& to) override {
    sent.push_back({std::move(payload), to});
    return true;
  }
  std::vector<Sent> sent;
};

class ReferenceUpdates : public ::testing::Test {
 protected:
  void Make(int32_t width, int32_t height, int32_t depth) {
    ASSERT_TRUE(CreateShowingScreenRecord(&record_, {0, 0, width, height}, false));
    record_.depth = depth;
    record_.index = 1;
    desktop_.assign(static_cast<size_t>(width) * height, 0);
    encoder_ = std::make_unique<screen::ScreenEncoder>(&sender_, &codec_, nullptr, nullptr, nullptr,
                                                       screen::ScreenEncoder::Options{});
    encoder_->set_reference_viewers(&offers_);
  }
  Viewer& Join(int32_t id) {
    viewers_.emplace(id, std::make_unique<Viewer>(&codec_));
    in_session_.push_back(id);
    return *viewers_[id];
  }
  void Leave(int32_t id) {
    std::erase(in_session_, id);
    viewers_.erase(id);
    offers_.ParticipantLeft(id);
  }
  void Announce(int32_t id) {
    const auto offer = EncodeCodecOffer({id, kOfferReferenceCodec});
    offers_.HandleMessage({reinterpret_cast<const char*>(offer.data()), offer.size()},
                          static_cast<uint8_t>(id));
    viewers_[id]->announced = true;
  }
  // What the capture does at a start or refresh: black previous pictures, the description to
  // everybody, the whole screen dirty.
  void Refresh() {
    record_.previous4.FillZero();
    record_.previous8.FillZero();
    record_.previous16.FillZero();
    sender_.SendScreenMessage(screen::BuildScreenDescription(record_));
    record_.dirty.MarkAllDirty();
  }
  void Paint(uint32_t seed) {
    desktop_ = screen::SyntheticDesktop(record_.width, record_.height, seed);
  }
  // Moves the rows of [left, right) x [top, bottom) up by `lines`; the rows freed at the bottom
  // take a new line of text from the desktop of `seed`.
  void Scroll(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t lines,
              uint32_t seed) {
    const auto fresh = screen::SyntheticDesktop(record_.width, record_.height, seed);
    for (int32_t y = top; y < bottom; ++y) {
      const std::vector<uint32_t>& from = y + lines < bottom ? desktop_ : fresh;
      const int32_t src = y + lines < bottom ? y + lines : y;
      std::memmove(&desktop_[static_cast<size_t>(y) * record_.width + left],
                   &from[static_cast<size_t>(src) * record_.width + left],
                   sizeof(uint32_t) * static_cast<size_t>(right - left));
    }
    record_.dirty.AddDirtyRect({left, top, right - 1, bottom - 1});
  }
  // One pass, every message delivered as the packet layer would: to everybody or to the
  // participants addressed.
  void Pass() {
    encoder_->EncoderPass(
        record_,
        [this](ScreenRecord& r, const platform::Rect& s) {
          for (int32_t y = s.top; y <= s.bottom; ++y) {
            std::memcpy(r.true_colour.row(r.height - 1 - y) + 4 * s.left,
                        &desktop_[static_cast<size_t>(y) * r.width + s.left],
                        4 * static_cast<size_t>(s.right - s.left + 1));
          }
        },
        false);
    for (const AddressedSender::Sent& s : sender_.sent) {
      for (auto& [id, v] : viewers_) {
        if (!s.to.empty() && std::find(s.to.begin(), s.to.end(), id) == s.to.end()) continue;
        if (LoadLeI32(s.message.data()) == screen::kScreenUpdate) {
          const int32_t codec = LoadLeI32(s.message.data() + 4);
          ++v->codecs[codec];
          // The one rule that must never break.
          if (codec == screen::kCodecReference) {
            EXPECT_TRUE(v->announced) << "viewer " << id;
          }
        }
        v->table->HandleScreenMessage(s.message, record_.index);
      }
    }
    sent_.insert(sent_.end(), sender_.sent.begin(), sender_.sent.end());
    sender_.sent.clear();
  }
  // The viewer holds exactly the showing side's previous picture of the record's depth.
  bool Identical(int32_t id) {
    Viewer& v = *viewers_[id];
    std::lock_guard lock(v.table->viewer_lock());
    const ScreenRecord* r = v.table->replica(record_.index);
    if (r == nullptr) return false;
    const screen::DibBuffer& mine = record_.PreviousBuffer(record_.depth);
    const screen::DibBuffer& theirs = r->CurrentBuffer(record_.depth);
    return mine.size() == theirs.size() &&
           std::memcmp(mine.bits(), theirs.bits(), mine.size()) == 0;
  }
  // The codecs of the update messages since the last call, with their addressees.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> TakeUpdates() {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> out;
    for (const auto& s : sent_) {
      if (LoadLeI32(s.message.data()) == screen::kScreenUpdate) {
        out.push_back({LoadLeI32(s.message.data() + 4), s.to});
      }
    }
    sent_.clear();
    return out;
  }

  ScreenRecord record_;
  std::vector<uint32_t> desktop_;
  screen::BlockCodec codec_;
  AddressedSender sender_;
  std::vector<AddressedSender::Sent> sent_;
  std::vector<int32_t> in_session_;
  CodecOffers offers_{[this] { return in_session_; }};
  std::map<int32_t, std::unique_ptr<Viewer>> viewers_;
  std::unique_ptr<screen::ScreenEncoder> encoder_;
};

class ReferenceRoundTrip : public ReferenceUpdates,
                           public ::testing::WithParamInterface<int32_t> {};

// Desktop content at every depth: the first picture, text replaced everywhere, a text window
// scrolled by a line and by several, a small change. After each pass the viewer's picture is the
// showing side's, byte for byte, and every update went out in the reference codec.
TEST_P(ReferenceRoundTrip, PicturesStayByteIdenticalThroughTextAndScrolling) {
  Make(1280, 800, GetParam());  // at depth 16 more than one message, compressed side by side
  Join(2);
  Announce(2);
  Refresh();
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first picture",
       [&] {
         Paint(1);
         record_.dirty.MarkAllDirty();
       }},
      {"new text everywhere",
       [&] {
         Paint(2);
         record_.dirty.MarkAllDirty();
       }},
      {"scroll by a line", [&] { Scroll(40, 30, 600, 380, 16, 3); }},
      {"scroll by five lines", [&] { Scroll(40, 30, 600, 380, 80, 4); }},
      {"odd-sized scroll at the edges", [&] { Scroll(0, 0, 1280, 800, 7, 5); }},
      {"one pixel",
       [&] {
         uint32_t& p = desktop_[123 * 1280 + 321];
         p = p == 0x00FF0000 ? 0x0000FF00 : 0x00FF0000;
         record_.dirty.AddDirtyRect({320, 120, 323, 123});
       }},
  };
  for (const Step& step : steps) {
    step.change();
    Pass();
    EXPECT_TRUE(Identical(2)) << step.what;
    const auto updates = TakeUpdates();
    ASSERT_FALSE(updates.empty()) << step.what;
    // 2 MB of new content: several messages, compressed side by side.
    if (GetParam() == 16 && step.what == steps[1].what) {
      EXPECT_GT(updates.size(), 1u);
    }
    for (const auto& [codec, to] : updates) {
      EXPECT_EQ(codec, screen::kCodecReference) << step.what;
      EXPECT_EQ(to, std::vector<uint8_t>{2}) << step.what;
    }
  }
  EXPECT_EQ(viewers_[2]->sink.refresh_requests, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, ReferenceRoundTrip, ::testing::Values(4, 8, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// Who is in the session and who announced decides each pass; every viewer's picture stays the
// showing side's whichever codec was used, and the codec never reaches a viewer that did not
// announce it (checked on every delivery in Pass).
TEST_F(ReferenceUpdates, NegotiationFollowsWhoIsInTheSessionAndWhoAnnounced) {
  Make(320, 200, 16);
  // Standard codecs (zlib or block, as the link decides) go to everybody.
  constexpr int32_t kStandard = -1;
  struct Expect {
    int32_t codec;
    std::vector<uint8_t> to;
  };
  struct Case {
    const char* what;
    std::function<void()> change;  // to the session, before the pass
    Expect expect;
  } cases[] = {
      {"one viewer, announced",
       [&] {
         Join(2);
         Announce(2);
         Refresh();
       },
       {screen::kCodecReference, {2}}},
      {"a second joins without announcing: standard again, with a whole picture for it",
       [&] {
         Join(5);
         Refresh();
       },
       {kStandard, {}}},
      {"the second announces too", [&] { Announce(5); }, {screen::kCodecReference, {2, 5}}},
      {"a third that never announces",
       [&] {
         Join(9);
         Refresh();
       },
       {kStandard, {}}},
      {"it leaves", [&] { Leave(9); }, {screen::kCodecReference, {2, 5}}},
      {"one of the two leaves", [&] { Leave(5); }, {screen::kCodecReference, {2}}},
      {"its ID comes back with a program that does not know the codec",
       [&] {
         Join(5);
         Refresh();
       },
       {kStandard, {}}},
      {"nobody left in the session",
       [&] {
         Leave(2);
         Leave(5);
       },
       {kStandard, {}}},
  };
  uint32_t seed = 10;
  for (const Case& c : cases) {
    c.change();
    Paint(++seed);
    Scroll(10, 10, 300, 190, 16, ++seed);
    record_.dirty.MarkAllDirty();
    Pass();
    const auto updates = TakeUpdates();
    ASSERT_FALSE(updates.empty()) << c.what;
    for (const auto& [codec, to] : updates) {
      if (c.expect.codec == kStandard) {
        EXPECT_NE(codec, screen::kCodecReference) << c.what;
      } else {
        EXPECT_EQ(codec, c.expect.codec) << c.what;
      }
      EXPECT_EQ(to, c.expect.to) << c.what;
    }
    for (const auto& [id, v] : viewers_) EXPECT_TRUE(Identical(id)) << c.what << ", viewer " << id;
  }
}

TEST_F(ReferenceUpdates, MoreThanTwoViewersOrAnOfferForAnotherParticipantKeepTheStandardCodecs) {
  Make(160, 100, 8);
  for (int32_t id : {2, 3, 4}) {
    Join(id);
    Announce(id);
  }
  EXPECT_TRUE(offers_.ReferenceViewerIds().empty());  // three copies cost more than they save
  Leave(4);
  EXPECT_EQ(offers_.ReferenceViewerIds(), (std::vector<uint8_t>{2, 3}));
  // Participant 6 speaks for 3: not taken; 3's own offer of nothing withdraws it.
  Join(6);
  const auto forged = EncodeCodecOffer({6, kOfferReferenceCodec});
  offers_.HandleMessage({reinterpret_cast<const char*>(forged.data()), forged.size()}, 3);
  Leave(6);
  const auto none = EncodeCodecOffer({3, 0});
  offers_.HandleMessage({reinterpret_cast<const char*>(none.data()), none.size()}, 3);
  EXPECT_TRUE(offers_.ReferenceViewerIds().empty());
}

// The offer is a view-information message that an older viewer drops, and only the offer's
// exact form is an offer.
TEST(CodecOffer, OlderViewersIgnoreItAndOnlyItsExactFormCounts) {
  const auto offer = EncodeCodecOffer({7, kOfferReferenceCodec});
  EXPECT_FALSE(DecodeViewMessage(offer));
  const auto back = DecodeCodecOffer(offer);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sender, 7);
  EXPECT_EQ(back->codecs, kOfferReferenceCodec);
  Bytes longer(offer.begin(), offer.end());
  longer.push_back(0);
  EXPECT_FALSE(DecodeCodecOffer(longer));
  EXPECT_FALSE(DecodeCodecOffer(EncodeViewInfo({})));
  EXPECT_FALSE(DecodeCodecOffer(EncodeForceViewMode(ForcedMode::kZoom)));
}

// A viewer whose picture is not the one an update was made against (it missed updates) drops the
// update untouched and asks for the whole picture.
TEST_F(ReferenceUpdates, UpdateAgainstAnotherPictureIsDroppedAndAsksForAWholePicture) {
  Make(320, 200, 8);
  Join(2);
  Announce(2);
  Refresh();
  Paint(1);
  record_.dirty.MarkAllDirty();
  Pass();
  ASSERT_TRUE(Identical(2));
  // The viewer's picture goes wrong in one unit.
  {
    const ScreenRecord* r = viewers_[2]->table->replica(record_.index);
    const_cast<ScreenRecord*>(r)->current8.row(100)[50] ^= 0x01;
  }
  Bytes before;
  {
    const ScreenRecord* r = viewers_[2]->table->replica(record_.index);
    before.assign(r->current8.bits(), r->current8.bits() + r->current8.size());
  }
  Scroll(0, 0, 320, 200, 16, 2);
  Pass();
  const ScreenRecord* r = viewers_[2]->table->replica(record_.index);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), r->current8.bits()));
  EXPECT_EQ(viewers_[2]->sink.refresh_requests, 1);
  // The whole picture puts it right.
  Refresh();
  Pass();
  EXPECT_TRUE(Identical(2));
}

}  // namespace
}  // namespace vqr::view::viewing
