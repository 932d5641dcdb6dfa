/*
 * Checks the local file functions against a fake mount table and real temporary trees: drive
 * classification and order, folder listings with ".." first, expansion that skips folder links and
 * names that cannot travel, in-place piece writes, and folder creation reporting only its last
 * step.
 */
#include "filetransfer/local_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "filetransfer/testing/temp_tree.h"

namespace vqr::filetransfer {
namespace {

using testing::TempTree;

TEST(LocalFiles, DriveListFromTheMountTable) {
  DriveSources s;
  // The escaped blank is decoded, proc and tmpfs are dropped, and /data counts as removable only
  // through the probe below.
  s.mounts =
      "/dev/sda2 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "/dev/sr0 /mnt/cd iso9660 ro 0 0\n"
      "/dev/sdc1 /data ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n";
  s.removable = [](const std::string& device) { return device == "/dev/sdc1"; };
  s.home = "/home/ann";
  s.desktop = "/home/ann/Desktop/";
  s.documents = "/home/ann/Documents";
  const std::vector<DirEntry> list = DriveList(s);
  // Order follows DriveList: root and home, then mounts in table order, then Desktop and
  // Documents, each given a trailing slash.
  const std::vector<DirEntry> expected = {
      {"/", "", kFixedDrive, 0},
      {"/home/ann/", "", kFixedDrive, 0},
      {"/media/ann/USB STICK/", "", kRemovableDrive, 0},
      {"/mnt/nfs/", "", kNetworkDrive, 0},
      {"/mnt/cd/", "", kOpticalDrive, 0},
      {"/data/", "", kRemovableDrive, 0},
      {"/home/ann/Desktop/", "", kDesktopCode, 0},
      {"/home/ann/Documents/", "", kDocumentsCode, 0},
  };
  EXPECT_EQ(list, expected);
  for (const DirEntry& e : list) EXPECT_NE(e.name, "..");
}

TEST(LocalFiles, FolderListingHasParentButNotSelf) {
  TempTree t;
  t.Write("f.txt", "12345");
  t.Folder("sub");
  const FolderListing listing = ListFolder(t.path());
  ASSERT_EQ(listing.error, "");
  ASSERT_EQ(listing.entries.size(), 3u);
  // "." is gone and ".." sorts first, ahead of f.txt and sub.
  EXPECT_EQ(listing.entries[0].name, "..");
  EXPECT_EQ(listing.entries[0].code & kFolderAttribute, kFolderAttribute);
  EXPECT_EQ(listing.entries[1].name, "f.txt");
  EXPECT_EQ(listing.entries[1].size, 5u);
  EXPECT_EQ(listing.entries[2].name, "sub");
  EXPECT_EQ(ListFolder(t.path() + "missing/").error, "File not found");
}

TEST(LocalFiles, ExpansionSendsEachFileOnceAndNeverLoops) {
  TempTree t;
  t.Write("a/1", "x");
  t.Write("a/deep/2", "y");
  t.Write("b/3", "z");
  t.Folder("a/empty");
  // The link points back at a from inside it, so following it would loop.
  ASSERT_EQ(symlink((t.path() + "a").c_str(), (t.path() + "a/deep/loop").c_str()), 0);
  t.Write("a/odd;name", "w");
  // b/ loses its slash; a's empty folder adds nothing, and a/1 precedes a/deep by byte order.
  const Expansion e = ExpandPaths({t.path() + "a", t.path() + "b/"});
  EXPECT_EQ(e.files, (Paths{t.path() + "a/1", t.path() + "a/deep/2", t.path() + "b/3"}));
  EXPECT_EQ(e.skipped, 2u);  // the link to a folder and the name that cannot travel
}

TEST(LocalFiles, PiecesAreWrittenInPlaceAndTheLastOneCuts) {
  TempTree t;
  const std::string f = t.Write("f", "OLD CONTENT THAT IS LONGER");
  EXPECT_EQ(WritePiece(f, 0, "new", false), "");
  // A piece that is not last keeps the old tail.
  EXPECT_EQ(TempTree::Read(f), "new CONTENT THAT IS LONGER");
  EXPECT_EQ(WritePiece(f, 3, "er", true), "");
  EXPECT_EQ(TempTree::Read(f), "newer");

  // A link as destination is never followed.
  const std::string target = t.Write("target", "keep");
  ASSERT_EQ(symlink(target.c_str(), (t.path() + "link").c_str()), 0);
  // O_NOFOLLOW makes the open fail, leaving the target untouched.
  EXPECT_NE(WritePiece(t.path() + "link", 0, "evil", true), "");
  EXPECT_EQ(TempTree::Read(target), "keep");
  // Only regular files.
  EXPECT_NE(WritePiece(t.Folder("dir"), 0, "x", true), "");
}

TEST(LocalFiles, MakeFolderPathReportsOnlyTheLastCreation) {
  TempTree t;
  EXPECT_EQ(MakeFolderPath(t.path() + "x/y/z/"), "");
  struct stat st {};
  EXPECT_EQ(stat((t.path() + "x/y/z").c_str(), &st), 0);
  // x and y already existing do not matter; only z's EEXIST from the last mkdir is reported.
  EXPECT_EQ(MakeFolderPath(t.path() + "x/y/z/"), "File already exists");
  EXPECT_EQ(ExistingPaths({t.path() + "x", t.path() + "nothing"}), (Paths{t.path() + "x"}));
}

}  // namespace
}  // namespace vqr::filetransfer
