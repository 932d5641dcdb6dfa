/*
 * Checks the two target parsers against accepted forms and against a list of malformed ones, each
 * of which must give nullopt.
 */
#include "relay/http_target.h"

#include <gtest/gtest.h>

namespace vqr::relay {
namespace {

TEST(RecordFromTarget, ReadsBase64AndNumber) {
  // "AAAAAA==" is the 4-byte probe.
  EXPECT_EQ(RecordFromTarget("/req?AAAAAA==:123456"), std::string(4, '\0'));
  // The same record with its padding percent-escaped decodes the same way.
  EXPECT_EQ(RecordFromTarget("/req?AAAAAA%3D%3D:123456"), std::string(4, '\0'));
  // The cases cover a missing, empty or non-digit number, a bad Base64 character, misplaced
  // padding, an empty record, another path and broken escapes.
  for (const char* bad :
       {"/req?AAAAAA==", "/req?AAAAAA==:", "/req?AAAAAA==:12a", "/req?AA*AAA==:1", "/req?=AAAAAA:1",
        "/req?:1", "/other?AAAAAA==:1", "/req?AAAAAA%3:1", "/req?AAAAAA%zz:1"}) {
    EXPECT_FALSE(RecordFromTarget(bad)) << bad;
  }
}

TEST(DownloadFile, OnlyTheProgramAndItsSignatureUnderPlainFolderNames) {
  EXPECT_EQ(DownloadFile("/d", "/download/2.24/acme/vqr_k"),
            std::filesystem::path("/d/download/2.24/acme/vqr_k"));
  EXPECT_EQ(DownloadFile("/d", "/download/2.24/acme/vqr_k.sig"),
            std::filesystem::path("/d/download/2.24/acme/vqr_k.sig"));
  // The query is cut off before the path is read.
  EXPECT_EQ(DownloadFile("/d", "/download/2.24/acme/vqr_k?x=1"),
            std::filesystem::path("/d/download/2.24/acme/vqr_k"));
  for (const char* bad :
       {"/download/../acme/vqr_k", "/download/2.24/../vqr_k", "/download/2.24/acme/other",
        "/download/2.24/a/b/vqr_k", "/download/2.24/acme%2f/vqr_k", "/download//acme/vqr_k",
        "/download/2.24/acme/vqr_k/", "/downloads/2.24/acme/vqr_k",
        "/download/2.24/acme/vqr_k.sig2", "/download/2.24/acme/.sig",
        "/download/2.24/acme/vqr_k.SIG"}) {
    EXPECT_FALSE(DownloadFile("/d", bad)) << bad;
  }
}

}  // namespace
}  // namespace vqr::relay
