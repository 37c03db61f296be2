/*
 * Checks finding a volume's label from a mount point. The mountinfo-form table text gives the
 * device mounted at that point, and a link in the by-label folder that resolves to that device
 * gives the label. The fixture builds the device files and links in a temporary folder, and each
 * test hands VolumeLabelFrom its own table text.
 */
#include "platform/Volumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"

namespace quenlar {
namespace {

// A mount table and a folder of label links as udev makes them, with
// regular files standing in for the block devices.
class VolumesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir_.NativeFile("dev").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(byLabel_.c_str(), 0755), 0);
    for (const char* device : {"sdb1", "sdc1", "sdd1", "sde1"}) test::WriteAll(Device(device), "");
    // Link names carry udev's escapes, \x20 for a space and \x2f for a slash, which the cases
    // expect unescaped as My Music and Back/Up; sde1 gets no link, so its volume has no label.
    Link("My\\x20Music", "sdb1");
    Link("Back\\x2fUp", "sdc1");
    Link("Café", "sdd1");
  }

  std::string Device(const char* name) const { return dir_.NativeFile("dev/") + name; }
  void Link(const std::string& label, const char* device) const {
    // The relative target ../dev/name resolves from the by-label folder to the same device path
    // that the mount table names.
    ASSERT_EQ(::symlink(("../dev/" + std::string(device)).c_str(), (byLabel_ + "/" + label).c_str()), 0);
  }
  std::string MountInfo() const {
    // Mount points escape a space as \040, as the kernel writes them; the tmpfs line names no
    // device path that a link could match.
    return "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
           "36 22 8:17 / /media/me/MUSIC rw,nosuid shared:5 - vfat " + Device("sdb1") + " rw\n"
           "37 22 8:33 / /media/me/with\\040space rw - ext4 " + Device("sdc1") + " rw\n"
           "38 22 8:49 / /media/me/caf\xC3\xA9 rw - ext4 " + Device("sdd1") + " rw\n"
           "39 22 8:65 / /mnt/nolabel rw - ext4 " + Device("sde1") + " rw\n"
           "40 22 0:50 / /mnt/tmp rw - tmpfs tmpfs rw\n";
  }

  test::TempDir dir_;
  // Declared after dir_, so dir_ already exists when this initializer runs.
  std::string byLabel_ = dir_.NativeFile("by-label");
};

TEST_F(VolumesFixture, LabelOfTheDeviceMountedThere) {
  struct Case {
    const char* mountPoint;
    const char16_t* label;
  };
  // A trailing slash still finds the mount, while a prefix such as /media/me/MUS, a plain folder
  // or an empty string finds none.
  const Case cases[] = {
      {"/media/me/MUSIC", u"My Music"},
      {"/media/me/MUSIC/", u"My Music"},
      {"/media/me/with space", u"Back/Up"},
      {"/media/me/café", u"Café"},
      {"/mnt/nolabel", u""},  // a volume without a label
      {"/mnt/tmp", u""},      // no device at all
      {"/media/me", u""},     // a folder, not a mount point
      {"/media/me/MUS", u""},
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeLabelFrom(c.mountPoint, MountInfo(), byLabel_), c.label);
}

TEST_F(VolumesFixture, LaterMountHidesTheEarlierOne) {
  // The added tmpfs mount on the same point comes later in the table, so it decides: no device, no
  // label; the sdc1 mount added after it decides again.
  std::string info = MountInfo() + "41 36 0:51 / /media/me/MUSIC rw - tmpfs tmpfs rw\n";
  EXPECT_EQ(VolumeLabelFrom("/media/me/MUSIC", info, byLabel_), u"");
  info += "42 41 8:33 / /media/me/MUSIC rw - ext4 " + Device("sdc1") + " rw\n";
  EXPECT_EQ(VolumeLabelFrom("/media/me/MUSIC", info, byLabel_), u"Back/Up");
}

TEST_F(VolumesFixture, NoLabelFolderOrBrokenTableGivesEmpty) {
  // A missing by-label folder, an empty table, a line cut before its separator and unparsable text
  // each give an empty label, as does a point mounted nowhere.
  EXPECT_EQ(VolumeLabelFrom("/media/me/MUSIC", MountInfo(), dir_.NativeFile("none")), u"");
  EXPECT_EQ(VolumeLabelFrom("/media/me/MUSIC", "", byLabel_), u"");
  EXPECT_EQ(VolumeLabelFrom("/media/me/MUSIC", "36 22 8:17 / /media/me/MUSIC", byLabel_), u"");
  EXPECT_EQ(VolumeLabelFrom("/media/me/MUSIC", "\n\n garbage \\\n36 22", byLabel_), u"");
  EXPECT_EQ(VolumeLabel("/no/such/mount/point"), u"");
}

}  // namespace
}  // namespace quenlar
