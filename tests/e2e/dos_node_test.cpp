// A BBS node under a real DOS emulator holds USERS.DAT open for writing while its caller is
// on, then writes the caller's record back through the same handle. Its write must never be
// lost: a write by Talmera while the node holds the file is refused and names the node, and
// one that waits for the node keeps both.
#include "dos_node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cli_fixture.h"
#include "cli_run.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

class DosNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = DosNode::Unavailable()) GTEST_SKIP() << *why;
    ASSERT_TRUE(MakeSampleBbs(dir / "BBS", 25));
    original = dir.ReadFile("BBS/DATA/USERS.DAT");
    ASSERT_EQ(original.size(), 25u * 1567);
  }

  std::string Users() const { return dir / "BBS/DATA/USERS.DAT"; }

  /// `file` with the node's record written into it.
  static std::string WithNodeWrite(std::string file) {
    file.replace(NodePatternOffset, NodePattern.size(), NodePattern);
    return file;
  }

  /// `file` after --hotkeys on for every record but the sysop's.
  static std::string WithHotkeys(const std::string& file) {
    PendingChanges pending;
    pending.hotKeys = 1;
    return clitest::Applied(file, pending,
                            [](std::size_t n, const clitest::Record&) { return n != 1; });
  }

  /// The node started and holding USERS.DAT open for writing.
  std::unique_ptr<DosNode> HoldingNode() const {
    auto node = std::make_unique<DosNode>(dir.Path());
    EXPECT_TRUE(node->WaitUntilHolding()) << node->Report();
    return node;
  }

  /// How the node is named in a message: "dosbox (pid N)".
  static std::string NodeNamed(const DosNode& node) {
    return "dosbox (pid " + std::to_string(node.Pid()) + ")";
  }

  TempDir dir;
  std::string original;
};

TEST_F(DosNodeTest, TheNodeHoldsTheFileAndItsWriteLands) {
  const auto node = HoldingNode();
  ASSERT_GT(node->Pid(), 0);

  // status names it as a writer, and a look does not disturb it.
  const CliResult r = RunCli(dir / "BBS", {"status", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto status = nlohmann::json::parse(r.out);
  EXPECT_EQ(status["open_in"],
            nlohmann::json::array({{{"pid", node->Pid()}, {"name", "dosbox"}, {"writing", true}}}));
  EXPECT_EQ(status["write_possible"], false);

  node->Go();
  ASSERT_TRUE(node->WaitForEnd()) << node->Report();
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == WithNodeWrite(original)) << node->Report();
}

TEST_F(DosNodeTest, ApplyWhileTheNodeHoldsTheFileIsRefusedAndTheNodesWriteLands) {
  const auto node = HoldingNode();
  const CliResult r = RunCli(dir / "BBS", {"apply", "--hotkeys", "on", "--no-backup"});
  EXPECT_EQ(r.code, 75) << r.out;
  EXPECT_EQ(r.err, "talmera: " + Users() + " is open for writing in " + NodeNamed(*node) +
                       "; a replace now would lose what it writes there\n");
  EXPECT_EQ(dir.List("BBS/DATA"), std::vector<std::string>{"USERS.DAT"});

  node->Go();
  ASSERT_TRUE(node->WaitForEnd()) << node->Report();
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == WithNodeWrite(original)) << node->Report();
}

TEST_F(DosNodeTest, ApplyThatWaitsForTheNodeKeepsBothWrites) {
  const auto node = HoldingNode();
  CliRun apply(dir / "BBS", {"apply", "--hotkeys", "on", "--no-backup", "--wait", "60"});
  // Still waiting while the node holds the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(apply.Ended()) << "apply did not wait for the node";

  node->Go();
  ASSERT_TRUE(node->WaitForEnd()) << node->Report();
  const CliResult r = apply.Wait();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == WithHotkeys(WithNodeWrite(original)))
      << node->Report();
}

// A write in place goes ahead beside the node that keeps the file open through it: every
// record is changed, the node's later write of other bytes of a changed record is kept, and
// a record the node reads for the first time after the write has the new flags.
TEST_F(DosNodeTest, AWriteInPlaceGoesAheadBesideTheNode) {
  const auto node = HoldingNode();
  const CliResult r = RunCli(dir / "BBS", {"apply", "--in-place", "--hotkeys", "on"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string changed = WithHotkeys(original);
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == changed) << "not every record changed";
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DA!") == original) << "the backup is not the old file";

  node->Go();
  ASSERT_TRUE(node->WaitForEnd()) << node->Report();
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == WithNodeWrite(changed)) << node->Report();
  EXPECT_EQ(node->FlagsRead(), changed.substr(NodeReadRecord * 1567 + 370, 9))
      << "the node read old flags of a record it had not read before";
}

// The undo of a write in place, while the node still holds the file, is written in place too:
// the records get their before back, and the node's later write lands beside them.
TEST_F(DosNodeTest, TheUndoWhileTheNodeHoldsTheFileIsWrittenInPlace) {
  const auto node = HoldingNode();
  ASSERT_EQ(RunCli(dir / "BBS", {"apply", "--in-place", "--hotkeys", "on", "--no-backup"}).code, 0);
  const CliResult r = RunCli(dir / "BBS", {"undo", "1", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("USERS.DAT changed in place."), std::string::npos) << r.out;
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == original) << "not every record undone";

  node->Go();
  ASSERT_TRUE(node->WaitForEnd()) << node->Report();
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == WithNodeWrite(original)) << node->Report();
}

TEST_F(DosNodeTest, TheScreensWriteNamesTheNodeAndKeepsTheChangesPending) {
  const auto node = HoldingNode();
  PtySession s(dir / "BBS");
  ASSERT_TRUE(flow::ToMenu(s) && flow::ChooseSwitch(s, 'H', '1') && flow::WriteToBackupQuestion(s));
  ASSERT_TRUE(
      flow::Step(s, "n", "USERS.DAT is open for writing in " + NodeNamed(*node) + ".", 20000));
  EXPECT_TRUE(
      s.WaitForText("A replace now would lose what it writes there. Close it, then write again."))
      << s.ScreenDump();
  EXPECT_TRUE(s.WaitForText("From a shell, talmera apply --in-place can write beside it."))
      << s.ScreenDump();
  ASSERT_TRUE(flow::Step(s, "", "Press a key."));
  ASSERT_TRUE(flow::Step(s, " ", "TALMERA MAIN MENU"));
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == original) << "written under the node";

  // Once the node has gone, the changes still pending are written, with its record.
  node->Go();
  ASSERT_TRUE(node->WaitForEnd()) << node->Report();
  ASSERT_TRUE(flow::WriteToBackupQuestion(s) && flow::Step(s, "n", "TALMERA MAIN MENU", 20000));
  s.Send("Q");
  ASSERT_TRUE(s.WaitForExit().has_value()) << s.ScreenDump();
  EXPECT_TRUE(dir.ReadFile("BBS/DATA/USERS.DAT") == WithHotkeys(WithNodeWrite(original)));
}

}  // namespace
}  // namespace talmera
