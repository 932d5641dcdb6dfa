#include "master/transfer_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

namespace vqr::master {
namespace {

using filetransfer::OverwriteChoice;
using namespace std::chrono_literals;

// The printed events, read back from a temporary file.
class Printed {
 public:
  Printed() : file_(std::tmpfile()), printer_(file_) {}
  ~Printed() { std::fclose(file_); }
  EventPrinter& printer() { return printer_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) text.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* file_;
  EventPrinter printer_;
};

// Replies `answer` once a question waits for it (the engine asks on a thread of its own).
void ReplyWhenAsked(TransferCommands& commands, const std::string& answer) {
  for (int i = 0; i < 2000 && commands.OverwriteReply(answer) == "no overwrite question waits";
       ++i) {
    std::this_thread::sleep_for(5ms);
  }
}

TEST(TransferCommandsTest, OverwriteModesAndTheAskedQuestion) {
  Printed out;
  TransferCommands commands(out.printer());
  // All (the default) and none answer at once and say so.
  EXPECT_EQ(commands.AskOverwrite("/a b", true), OverwriteChoice::kYes);
  EXPECT_EQ(commands.Overwrite("none"), "");
  EXPECT_EQ(commands.AskOverwrite("/c", false), OverwriteChoice::kNo);
  EXPECT_EQ(out.Text(), "overwrite /a%20b remote yes\noverwrite /c local no\n");

  // Ask: the question is printed and waits for overwrite-reply, each of whose words counts.
  EXPECT_EQ(commands.Overwrite("ask"), "");
  EXPECT_EQ(commands.OverwriteReply("yes"), "no overwrite question waits");
  struct Case {
    std::string reply;
    OverwriteChoice choice;
  };
  for (const Case& c :
       {Case{"yes", OverwriteChoice::kYes}, Case{"no", OverwriteChoice::kNo},
        Case{"all", OverwriteChoice::kYesAll}, Case{"cancel", OverwriteChoice::kCancel}}) {
    auto asked = std::async(std::launch::async, [&] { return commands.AskOverwrite("/d", true); });
    EXPECT_EQ(commands.OverwriteReply("maybe"), "overwrite-reply needs yes, no, all or cancel");
    ReplyWhenAsked(commands, c.reply);
    EXPECT_EQ(asked.get(), c.choice) << c.reply;
  }
  EXPECT_NE(out.Text().find("overwrite-ask /d remote\n"), std::string::npos) << out.Text();

  // A cancel answers the waiting question with Cancel.
  auto asked = std::async(std::launch::async, [&] { return commands.AskOverwrite("/e", false); });
  for (int i = 0; i < 2000 && out.Text().find("overwrite-ask /e local") == std::string::npos; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  commands.Cancel();
  EXPECT_EQ(asked.get(), OverwriteChoice::kCancel);
  EXPECT_NE(commands.Overwrite("sometimes"), "");
  commands.Stop();
}

}  // namespace
}  // namespace vqr::master
